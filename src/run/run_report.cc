/*
 * Words the messages of a run: its functions turn what the run found into text, which they return
 * or append to the caller's diagnostics, and print nothing themselves. A message can get its place
 * in front from list_warning or dos_path_error and its next step behind from with_hint. Some
 * functions also ask the drives or the file system, by look-ups alone, so that the advice fits
 * what the host has. Table indexes count from 0 and list lines from 1, so entry i is reported on
 * line i + 1. An IconTally is filled through add before icon_summary and data_file_report read it.
 */
#include "run/run_report.h"

#include <cstdio>
#include <string_view>

#include "dos/code_page_437.h"
#include "dos/dos_names.h"
#include "dos/drive_letter.h"
#include "formats/data_file.h"
#include "host/shell.h"
#include "run/directory_suggestion.h"

namespace kva2zeb {

namespace {

constexpr const char* kHelpPointer = "kva2zeb --help says how to use it";

// The verb that goes with counted(n, ...).
const char* is_or_are(std::size_t n) { return one_or_many(n, " is", " are"); }

// The whole UTF-8 characters of text, a byte that is no part of one
// counting as one.
std::size_t utf8_characters(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++characters) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the size: 0xC3 stands for 2 bytes, 0xE2 for 3, 0xF0 for 4. ASCII
    // and a stray continuation byte (0x80 to 0xBF) both count as 1, so the loop moves on whatever
    // the text holds.
    const std::size_t size = lead >= 0xF0   ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 1;
    // The loop condition keeps i below text.size(), so the subtraction cannot wrap. For "a"
    // followed by a lone 0xC3, 2 bytes are wanted and 1 is left: the count stays at 1.
    if (size > text.size() - i) break;  // cut inside the character
    i += size;
  }
  return characters;
}

// "cut to 17 characters", or, for a list in UTF-8 without its mark, whose
// characters may take more than one of the field's bytes, what is left in
// characters.
std::string cut_text(const std::string& value, std::size_t kept,
                     bool unmarked_utf8) {
  const std::string cut = value.substr(0, kept);
  const std::size_t characters =
      unmarked_utf8 ? utf8_characters(cut) : cut.size();
  // The two are equal only where each character took one byte, and then bytes need no mention.
  // Nine two-byte letters cut to 17 bytes leave 8 whole ones and a half, which gives "cut to 8
  // characters (17 bytes of UTF-8)".
  if (characters == cut.size()) {
    return " cut to " + counted(kept, "character", "characters");
  }
  return " cut to " + counted(characters, "character", "characters") + " (" +
         std::to_string(kept) + " bytes of UTF-8)";
}

}  // namespace

std::vector<std::string> diagnostic_lines(const std::string& diagnostic) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = diagnostic.find('\n', start);
    // At the last line end is npos, and npos - start is still at least what is left, so substr
    // takes the rest. An empty diagnostic gives one empty line, and a line end at the very end
    // gives an empty last line.
    lines.push_back(diagnostic.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + one_or_many(n, one, many);
}

void IconTally::add(const IconOutcome& outcome) {
  // Counted for each outcome, whatever its kind, so that found never exceeds records and
  // icon_summary can subtract the two.
  ++records;
  switch (outcome.kind) {
    case IconOutcome::Kind::kFound:
      ++found;
      break;
    case IconOutcome::Kind::kMissing:
      ++missing;
      break;
    case IconOutcome::Kind::kShort:
      ++short_files;
      break;
    case IconOutcome::Kind::kUnreadable:
      ++unreadable;
      break;
  }
}

std::string icon_summary(const IconTally& tally, bool verbose) {
  const std::size_t without = tally.records - tally.found;
  if (without == 0) return std::string();
  std::string kinds;
  // Adds one kind to the bracketed list, with a comma only between kinds; a kind that did not
  // occur leaves no trace.
  const auto kind = [&kinds](std::size_t n, const std::string& what) {
    if (n == 0) return;
    if (!kinds.empty()) kinds += ", ";
    kinds += std::to_string(n) + " " + what;
  };
  kind(tally.missing, "missing");
  kind(tally.short_files,
       "shorter than " + std::to_string(ICON_SIZE) + " bytes");
  kind(tally.unreadable, "could not be read");
  // The noun goes with all the records and the verb with those that lack an icon, so 1 of 8 reads
  // "1 of 8 applications has no icon".
  std::string text = std::to_string(without) + " of " +
                     counted(tally.records, "application", "applications") +
                     one_or_many(without, " has", " have") + " no icon (" +
                     kinds + ")";
  if (!verbose) {
    text = with_hint(text, std::string("kva2zeb -v names ") +
                               one_or_many(without, "it", "them"));
  }
  return text;
}

std::string shown_dos_path(const std::string& dos_path) {
  return fold_dos_case(dos_path);
}

std::string host_path_note(const std::string& dos_path, DosDrives* drives) {
  FileInfo info;
  std::string shown_as;
  std::string ignored;
  // Any result but kFound drops the note, and the reason with it: the note only adds to a message
  // that stands without it.
  if (drives->find(dos_path, &info, &shown_as, &ignored) != Lookup::kFound) {
    return std::string();
  }
  return " (" + shown_as + ")";
}

std::string icon_report(std::size_t i, const DataRecord& record,
                        const IconOutcome& outcome, const std::string& dos_path,
                        const std::string& err, DosDrives* drives) {
  std::string text = "record " + std::to_string(i) + ", " + record.name +
                     ": icon " + shown_dos_path(dos_path) + " ";
  switch (outcome.kind) {
    case IconOutcome::Kind::kFound:
      return text + "found" + host_path_note(dos_path, drives);
    case IconOutcome::Kind::kMissing:
      return text + "missing";
    case IconOutcome::Kind::kShort:
      return text + "short: " + counted(outcome.size, "byte", "bytes") +
             host_path_note(dos_path, drives);
    case IconOutcome::Kind::kUnreadable: {
      // The reason without the DOS path that it begins with.
      const std::string prefix = dos_path_error(dos_path, "");
      // The line already names the DOS path, so it is taken off err. A message that does not begin
      // with it is kept whole rather than cut at the wrong place.
      return text + "could not be read: " +
             (err.compare(0, prefix.size(), prefix) == 0
                  ? err.substr(prefix.size())
                  : err);
    }
  }
  // Each kind above returns by itself; this return is for a value outside the enumeration.
  return text;
}

std::string list_warning(std::size_t line_number, const std::string& text) {
  return std::string(kAppListPath) + ":" + std::to_string(line_number) +
         ": warning: " + text;
}

std::string ignored_paths_warning(const std::string& icon_path,
                                  const std::vector<std::string>& paths,
                                  Shell shell) {
  std::string ignored;
  std::string whole = icon_path;
  // Puts the path together again as it was probably meant. With C:\MY as the icon path and ICONS
  // and DIR after it, ignored becomes "ICONS DIR" and whole "C:\MY ICONS DIR". One blank goes
  // between two parts, since the arguments do not tell how many there were.
  for (const std::string& path : paths) {
    ignored += (ignored.empty() ? "" : " ") + path;
    whole += " " + path;
  }
  const std::size_t n = paths.size();
  return with_hint(std::string("warning: ") +
                       one_or_many(n, "the argument ", "the arguments ") +
                       ignored + " after the icon path" + is_or_are(n) +
                       " ignored",
                   "a path with blanks is written in quotes: kva2zeb " +
                       quoted_for_shell(shell, whole));
}

void warn_of_cut_values(std::size_t line_number, const ListEntry& entry,
                        bool unmarked_utf8,
                        std::vector<std::string>* diagnostics) {
  bool comma_field_cut = false;
  bool semicolon = false;
  for (const ListFieldLayout& f : kListFields) {
    const std::size_t kept = kept_length(f);
    const std::string& value = entry.*f.entry_text;
    // Either sign is enough: the field's bit in cut_fields, or a value that is longer than the
    // field keeps. Testing only the length would miss an entry whose text is within the width but
    // whose bit is set.
    if ((entry.cut_fields & (1u << f.field)) != 0 || value.size() > kept) {
      diagnostics->push_back(
          list_warning(line_number, std::string(list_field_name(f.field)) +
                                        cut_text(value, kept, unmarked_utf8)));
      if (f.field < kPath) comma_field_cut = true;
    }
    // Looked for in uncut fields as well, so that a semicolon in one field explains the cut in
    // another. The path is left out, as its semicolons say nothing about the separators.
    if (f.field < kPath && value.find(';') != std::string::npos) {
      semicolon = true;
    }
  }
  // Both conditions are needed: an entry without a path whose fields fit gets no such hint. If the
  // name is EDIT;1;2;3;C:\TOOLS\EDIT.EXE, too long for its field, and the path is empty, the hint
  // is the one about semicolons.
  if (comma_field_cut && entry.path.empty()) {
    diagnostics->push_back(with_hint(
        list_warning(line_number, "no program path: is a comma missing?"),
        std::string(semicolon ? "the fields are separated by commas, not "
                                "semicolons: "
                              : "a line is ") +
            "NAME,FLAG1,FLAG2,FLAG3,PATH TAIL, each flag one character"));
  }
}

bool warn_of_utf8(const std::vector<ListEntry>& list_table,
                  std::vector<std::string>* diagnostics) {
  for (std::size_t i = 0; i < list_table.size(); ++i) {
    for (const ListFieldLayout& f : kListFields) {
      if (holds_utf8_sequence(list_table[i].*f.entry_text)) {
        diagnostics->push_back(with_hint(
            list_warning(i + 1,
                         "the line holds UTF-8 text, converted byte for byte"),
            "DOS reads the list as code page 437: save it as UTF-8 with its "
            "byte order mark, which kva2zeb converts, or convert it "
            "yourself: iconv -f UTF-8 -t CP437"));
        // Stops at the first such line, because the advice is about how the whole file was saved
        // and would be the same for each further line.
        return true;
      }
    }
  }
  return false;
}

std::string utf8_list_refusal(const ListEncoding& encoding) {
  constexpr const char* kSaveUtf16Again =
      "save it as UTF-16 again, or as code page 437";
  std::string what;
  std::string next_step;
  // The flags give three cases: broken UTF-16, broken UTF-8, and text that was decoded but holds a
  // character that code page 437 lacks. bad_text means something else in each, raw bytes in the
  // first two and the character itself in the last, so the order of these tests decides how it is
  // shown.
  if (encoding.no_utf8 && encoding.utf16) {
    // What the UTF-16 reader gives for it: a lone surrogate's three bytes,
    // or 0xFF for an odd byte at the end.
    const std::string& bad = encoding.bad_text;
    const auto bits = [&bad](std::size_t i, unsigned mask) {
      return static_cast<unsigned>(static_cast<unsigned char>(bad[i])) & mask;
    };
    // Three bytes are the surrogate in UTF-8's three-byte pattern, put back into its 16-bit unit:
    // ED A0 80 gives 0xD000, 0x800 and 0, together D800. The largest unit, FFFF, takes four digits
    // and the NUL, which the buffer holds.
    if (bad.size() == 3) {
      char unit[8];
      std::snprintf(unit, sizeof unit, "%04X",
                    bits(0, 0x0F) << 12 | bits(1, 0x3F) << 6 | bits(2, 0x3F));
      what = std::string(
                 "the list is UTF-16, but holds half of a surrogate "
                 "pair (0x") +
             unit + ")";
    } else {
      what = "the list is UTF-16, but ends in half of a character";
    }
    next_step = kSaveUtf16Again;
  } else if (encoding.no_utf8) {
    what =
        "the list begins with the UTF-8 byte order mark, but holds bytes "
        "that are no UTF-8 (";
    const char* const hex = "0123456789ABCDEF";
    for (std::size_t i = 0; i < encoding.bad_text.size(); ++i) {
      // Unsigned, because a negative char would index hex out of its bounds. The byte 0xC3 takes
      // hex[12] and hex[3] and is shown as 0xC3.
      const auto byte = static_cast<unsigned char>(encoding.bad_text[i]);
      what += std::string(i == 0 ? "" : " ") + "0x" + hex[byte >> 4] +
              hex[byte & 0xF];
    }
    what += ")";
    next_step = "save it as UTF-8 again, or as code page 437 without the mark";
  } else {
    // The bytes were well formed here, so bad_text can be shown as text between quotes, and the
    // reader can search the list for it.
    what = std::string("the list is ") + (encoding.utf16 ? "UTF-16" : "UTF-8") +
           ", and code page 437, which DOS shows it in, has no \"" +
           encoding.bad_text + "\"";
    next_step = "write the line without it, or save the list as code page 437";
  }
  return with_hint(std::string(kAppListPath) + ":" +
                       std::to_string(encoding.bad_line) + ": " + what,
                   next_step);
}

std::string shell_advice(const std::string& icon_path, Shell shell,
                         DosDrives* drives) {
  // DOS names never hold '"', and a name in single quotes is seldom meant.
  const bool quoted = icon_path.find('"') != std::string::npos ||
                      (icon_path.size() >= 2 && icon_path.front() == '\'' &&
                       icon_path.back() == '\'');
  if (quoted) {
    std::string unquoted;
    // Double quotes go wherever they stand, and they go first, since they may enclose single
    // quotes. Those are taken off only as a pair at the two ends, and the blanks at the end last,
    // as they may have been inside: "'C:\ICONS '" becomes 'C:\ICONS ', then C:\ICONS with a blank,
    // then C:\ICONS.
    for (char c : icon_path) {
      if (c != '"') unquoted += c;
    }
    if (unquoted.size() >= 2 && unquoted.front() == '\'' &&
        unquoted.back() == '\'') {
      // The length test above makes sure that there are two quotes to remove; a single ' is first
      // and last character at once and would make the length wrap.
      unquoted = unquoted.substr(1, unquoted.size() - 2);
    }
    while (!unquoted.empty() && unquoted.back() == ' ') unquoted.pop_back();
    std::string suggested;
    // Where make_icon_dir refuses the unquoted path, the advice shows that path as it stands, so
    // that there is still something to type.
    if (!make_icon_dir(unquoted, &suggested)) suggested = unquoted;
    return "the shell passed its quotes on as part of the path: " +
           shell_quoting_advice(shell, "kva2zeb", suggested);
  }
  // A POSIX shell makes C:TOOLSICONS of C:\TOOLS\ICONS.
  if (icon_path.size() > 2 && icon_path[1] == ':' &&
      icon_path.find_first_of("\\/") == std::string::npos) {
    // Only a path with something behind its colon and no slash of either kind gets here, so a bare
    // C: draws no advice. When no directory is found that fits the run-together name, an example
    // path shows the quoting instead.
    const std::string meant = directory_without_backslashes(icon_path, drives);
    return "if the shell took the backslashes out of " + icon_path + ", " +
           backslashes_taken_advice(shell,
                                    meant.empty() ? "C:\\TOOLS\\ICONS" : meant);
  }
  return "";
}

std::string with_drive_advice(const std::string& err, char drive,
                              const DriveRoots& roots, FileSystem* fs) {
  std::string advice = err;
  // The test for '\0' comes first, since only a real letter may be used to look up a root. A drive
  // whose root is set and has no problem gets no drive hint, because the directory itself is then
  // what is missing.
  if (drive != '\0' && (roots[DriveLetter(drive)].path.empty() ||
                        !drive_root_problem(roots, drive, fs).empty())) {
    advice = with_hint(advice, drive_root_hint(roots, drive, fs));
  }
  // Added in each case, behind the drive's hint if there is one.
  return with_hint(advice, "to convert without icons, name an empty directory");
}

std::string host_path_refusal(const std::string& icon_path, const Host& host,
                              const DriveRoots& roots) {
  FileSystem* const fs = host.files;
  const char separator = fs->path_separator();
  std::string path = icon_path;
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) {
    path.pop_back();
  }
  FileInfo info;
  std::string ignored;
  // With '/' as separator a leading slash settles it, without a probe and whether or not the
  // directory exists. Otherwise a drive letter, a colon and a slash are not enough, and the host
  // must also have a directory there.
  const bool is_host_path =
      separator == '/'
          ? !path.empty() && path[0] == '/'
          : path.size() > 2 && path[1] == ':' &&
                (path[2] == '\\' || path[2] == '/') &&
                fs->probe(path, &info, &ignored) == Lookup::kFound &&
                info.kind == FileInfo::Kind::kDirectory;
  if (!is_host_path) return "";
  std::string current_directory;
  // The directory only helps to work out the DOS name, so a failure is no reason to stop: it is
  // emptied, and the refusal is still made.
  if (!host.environment->current_directory(&current_directory)) {
    current_directory.clear();
  }
  const std::string dos_path =
      dos_path_of_host_path(roots, path, current_directory, separator);
  const std::string what = "icon directory " + path + " is a host path";
  // With a DOS name at hand the hint gives it, ready to use. Without one it explains by an example
  // how a drive's directory and a DOS path belong together, and how drive C: is named.
  if (!dos_path.empty()) {
    return with_hint(what,
                     "the icon directory is named as DOS sees it: " + dos_path);
  }
  return with_hint(what,
                   "the icon directory is named as DOS sees it, by its drive: "
                   "C:\\ICONS is ICONS in the host directory of drive C:, "
                   "which " +
                       std::string(kDriveOption) + " C= or " +
                       drive_variable('C') + " names");
}

void warn_of_unconverted(std::size_t converted,
                         const std::vector<ListEntry>& list_table,
                         const UnreadLines& unread,
                         std::vector<std::string>* diagnostics) {
  // converted must not exceed the table's size, or the subtraction wraps. The second part adds the
  // entries that the reader counted beyond its limit.
  const std::size_t left =
      list_table.size() - converted + unread.past_entry_limit;
  if (converted < list_table.size() && converted < MAX_DATA_RECORDS) {
    std::string text = "conversion stops at this entry without a name";
    if (left > 1) {
      text += "; " + counted(left - 1, "entry", "entries") + " after it" +
              is_or_are(left - 1) + " not converted";
    }
    diagnostics->push_back(list_warning(converted + 1, text));
  } else if (left > 0) {
    // Here the record limit was what stopped the run, and the line named is the first one that did
    // not get in.
    diagnostics->push_back(list_warning(
        converted + 1, counted(left, "entry", "entries") + " after the " +
                           std::to_string(MAX_DATA_RECORDS) + "th" +
                           is_or_are(left) + " not converted"));
  }
  // Independent of the two cases above: lines behind the empty line were never entries of the
  // table, so they are not part of left and get a warning of their own.
  if (unread.after_empty_line > 0) {
    diagnostics->push_back(list_warning(
        unread.empty_line,
        "empty line ends the list; " +
            counted(unread.after_empty_line, "line", "lines") + " after it" +
            is_or_are(unread.after_empty_line) + " not read"));
  }
}

std::string no_icon_path_refusal() {
  return with_hint("no icon path given", kHelpPointer);
}

std::string command_line_refusal(const std::string& refusal,
                                 const std::string& next_step) {
  return with_hint(refusal,
                   next_step.empty() ? std::string(kHelpPointer) : next_step);
}

std::string dosbox_conf_refusal(const std::string& err) {
  return with_hint(err, std::string(kDosboxConfOption) + " and " +
                            kDosboxConfVariable +
                            " name the DOSBox configuration file, which "
                            "dosbox -printconf shows");
}

std::string icon_path_too_long(const std::string& icon_path) {
  const std::size_t length =
      icon_path.size() +
      (icon_path.empty() || icon_path.back() != '\\' ? 1 : 0);
  return with_hint("icon path too long, " + std::to_string(length) +
                       " characters with its final backslash (at most " +
                       std::to_string(ICON_DIR_SIZE - 1) + "): " + icon_path,
                   "put the icons in a directory whose DOS path is shorter");
}

std::string spelled_twice_refusal(const std::string& what,
                                  const std::string& dos_path,
                                  const std::string& twice) {
  return with_hint(what + dos_path_error(dos_path, twice),
                   "rename or remove one of them, so that DOS and kva2zeb "
                   "see the same one");
}

std::string icon_dir_not_a_directory(const std::string& search,
                                     const std::string& shown_as) {
  return kIconDirectory +
         dos_path_error(search, shown_as + " is not a directory");
}

std::string missing_icon_dir(const std::string& search,
                             const std::string& shown_as,
                             const std::string& close) {
  const std::string what =
      kIconDirectory + dos_path_error(search, shown_as + " does not exist");
  return close.empty() ? what : with_hint(what, "did you mean " + close + "?");
}

std::string icon_path_cut_warning(const std::string& given,
                                  const std::string& search) {
  return "warning: the icon path " + given +
         " is longer than icon look-ups use; icons are looked for in " + search;
}

std::string unlistable_hint(const std::string& search, const DriveRoots& roots,
                            FileSystem* fs, DosDrives* drives) {
  const char drive = drive_letter_of(search);
  // A fault in the drive's root is looked for first: it would make the directory unlistable
  // whatever the rights on it, and advice about rights would then lead nowhere.
  if (drive != '\0' && !drive_root_problem(roots, drive, fs).empty()) {
    return drive_root_hint(roots, drive, fs);
  }
  constexpr const char* kOrAnother = ", or name another icon directory";
  std::string host_dir;
  FileInfo info;
  std::string ignored;
  // find writes the host's spelling to host_dir, and the probe asks the host for exactly that
  // text, so that the path put into the advice is one the host finds. What info holds is not used,
  // only the two results.
  if (drives->find(search, &info, &host_dir, &ignored) == Lookup::kFound &&
      fs->probe(host_dir, &info, &ignored) == Lookup::kFound) {
    if (fs->path_separator() == '/') {
      // A blank would split the path into two arguments of chmod, so /dos/my icons is written as
      // '/dos/my icons'.
      const bool blank = host_dir.find(' ') != std::string::npos;
      return "give yourself the right to read it: chmod u+r " +
             (blank ? "'" + host_dir + "'" : host_dir) + kOrAnother;
    }
    return std::string(
               "give yourself the right to read it (its "
               "Properties, Security)") +
           kOrAnother;
  }
  // The directory could not be found again under its host path, so there is nothing whose rights
  // could be named.
  return std::string("name another icon directory");
}

std::string nul_warning(std::size_t line_number) {
  return list_warning(line_number,
                      "the rest of the line after a NUL byte is ignored");
}

std::string blank_line_warning(std::size_t line_number) {
  return with_hint(
      list_warning(line_number, "a line of blanks is an entry with no name"),
      "delete the line, or give the entry a name");
}

std::string icon_not_loaded_warning(const std::string& err) {
  return with_more_said("warning: " + err, "; the record has no whole icon");
}

std::string empty_list_warning() {
  return std::string(kAppListPath) +
         ": warning: the list holds no entries; the data file will have no "
         "records";
}

std::string data_file_report(bool dry_run, const IconTally& tally,
                             DosDrives* drives) {
  // The host path is looked up when this runs, so in a dry run without an existing data file the
  // note is empty. The counts come from the tally: 8 records of which 5 have an icon end in "8
  // records, 5 icons".
  return (dry_run ? "would write " : "wrote ") + shown_dos_path(kDataFilePath) +
         host_path_note(kDataFilePath, drives) + ": " +
         counted(tally.records, "record", "records") + ", " +
         counted(tally.found, "icon", "icons");
}

std::string dry_run_report(const std::string& not_checked) {
  return "dry run: " + shown_dos_path(kDataFilePath) + " not replaced" +
         (not_checked.empty() ? "" : "; not checked: " + not_checked);
}

}  // namespace kva2zeb
