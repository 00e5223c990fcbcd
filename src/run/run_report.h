// What a conversion run says on standard error: its refusals and the
// advice after them, the warnings about the list's lines, each record's
// icon and the data file with -v, and the line that sums up the records
// that got no icon.
#ifndef KVA2ZEB_RUN_RUN_REPORT_H_
#define KVA2ZEB_RUN_RUN_REPORT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "drives/dos_drive.h"
#include "drives/drive_roots.h"
#include "formats/app_list.h"
#include "formats/data_file.h"
#include "host/hint.h"
#include "host/host.h"
#include "run/icon_loader.h"

namespace kva2zeb {

// A diagnostic's lines, without their line ends; standard error shows
// each behind "PROGRAM: ".
std::vector<std::string> diagnostic_lines(const std::string& diagnostic);

// "1 entry" or "n entries".
std::string counted(std::size_t n, const char* one, const char* many);

// What became of the icons of a run's records.
struct IconTally {
  std::size_t records = 0;
  std::size_t found = 0;
  std::size_t missing = 0;
  std::size_t short_files = 0;
  std::size_t unreadable = 0;

  void add(const IconOutcome& outcome);
};

// "3 of 8 applications have no icon (2 missing, 1 shorter than 200 bytes)",
// naming only the kinds that occur, and without verbose where -v names
// them; empty when every record has its icon.
std::string icon_summary(const IconTally& tally, bool verbose);

// A DOS path as DOS shows it, in capitals.
std::string shown_dos_path(const std::string& dos_path);

// " (HOST PATH)" for what is at a DOS path, or nothing where it cannot be
// found.
std::string host_path_note(const std::string& dos_path, DosDrives* drives);

// The -v line for record i: its number and name, its icon's DOS path and
// what became of it; err is load's message for an unreadable icon.
std::string icon_report(std::size_t i, const DataRecord& record,
                        const IconOutcome& outcome, const std::string& dos_path,
                        const std::string& err, DosDrives* drives);

// What the messages call the icon directory, before its DOS path.
constexpr const char* kIconDirectory = "icon directory ";

// A warning about line line_number of the list.
std::string list_warning(std::size_t line_number, const std::string& text);

// The warning for the paths after the icon path, which are ignored: most
// often the rest of a path with blanks that was not quoted.
std::string ignored_paths_warning(const std::string& icon_path,
                                  const std::vector<std::string>& paths,
                                  Shell shell);

// One warning for each field of list line line_number whose value the data
// file does not hold whole, with the width it holds; and, for a line that
// fills its comma fields past their widths and gives no program path, what
// is most likely missing. unmarked_utf8 counts what is left in characters,
// for a list in UTF-8 without its mark.
void warn_of_cut_values(std::size_t line_number, const ListEntry& entry,
                        bool unmarked_utf8,
                        std::vector<std::string>* diagnostics);

// One warning for a list without the UTF-8 mark that was saved as UTF-8
// all the same, at its first line that shows it: the menu reads code page
// 437, and the bytes go into the data file as they stand. Whether there was
// one.
bool warn_of_utf8(const std::vector<ListEntry>& list_table,
                  std::vector<std::string>* diagnostics);

// Why a list marked as UTF-8 cannot be converted, where it cannot: a
// character that code page 437 lacks, or bytes that are no UTF-8.
std::string utf8_list_refusal(const ListEncoding& encoding);

// What to do about an icon path that the shell did not pass on as it was
// meant, or nothing: its quotes kept as part of it, or its backslashes taken
// out.
std::string shell_advice(const std::string& icon_path, Shell shell,
                         DosDrives* drives);

// The next steps for the drive of an icon directory that is not there: how
// to give it a root, or what is wrong with the one it has; and how to convert
// without icons.
std::string with_drive_advice(const std::string& err, char drive,
                              const DriveRoots& roots, FileSystem* fs);

// Where the icon path is a whole host path, what it is and how DOS names
// it instead; empty otherwise. On Windows a path such as C:\ICONS is a
// DOS path as well, so only one that the host has as a directory counts.
std::string host_path_refusal(const std::string& icon_path, const Host& host,
                              const DriveRoots& roots);

// Warnings for the list lines that the data file does not get although they
// hold entries: those after the converted entries, and those after the empty
// line that ends the list.
void warn_of_unconverted(std::size_t converted,
                         const std::vector<ListEntry>& list_table,
                         const UnreadLines& unread,
                         std::vector<std::string>* diagnostics);

// The refusal of a command line without an icon path, and of one that
// read_arguments refuses, with next_step where there is more to say than
// the pointer to the help.
std::string no_icon_path_refusal();
std::string command_line_refusal(const std::string& refusal,
                                 const std::string& next_step);

// The drives' refusal err, with where the DOSBox configuration file is
// named.
std::string dosbox_conf_refusal(const std::string& err);

// The refusal of an icon path whose directory does not fit ICON_DIR_SIZE.
std::string icon_path_too_long(const std::string& icon_path);

// The refusal of a DOS path (what names it: "" or kIconDirectory) where a
// host directory holds a name on the way twice, in two cases, as twice
// tells.
std::string spelled_twice_refusal(const std::string& what,
                                  const std::string& dos_path,
                                  const std::string& twice);

// The refusals of an icon directory (search, which the host shows as
// shown_as) that is no directory, and of one that is not there, with close,
// a directory of a name close to it, where there is one.
std::string icon_dir_not_a_directory(const std::string& search,
                                     const std::string& shown_as);
std::string missing_icon_dir(const std::string& search,
                             const std::string& shown_as,
                             const std::string& close);

// The warning for an icon path that is longer than the directory that
// icons are looked for in (search).
std::string icon_path_cut_warning(const std::string& given,
                                  const std::string& search);

// What to do about an icon directory that is there but cannot be listed:
// a drive variable's blank at its end, which Windows drops when it finds
// a directory but not when it lists one, or the right to read it.
std::string unlistable_hint(const std::string& search, const DriveRoots& roots,
                            FileSystem* fs, DosDrives* drives);

// The warnings about list line line_number: a NUL byte in it, and a line of
// blanks, which is an entry without a name.
std::string nul_warning(std::size_t line_number);
std::string blank_line_warning(std::size_t line_number);

// The warning for an icon that load could not read, err saying why.
std::string icon_not_loaded_warning(const std::string& err);

// The warning for a list without entries.
std::string empty_list_warning();

// The -v line for the data file written, or with dry_run checked: its
// records and icons.
std::string data_file_report(bool dry_run, const IconTally& tally,
                             DosDrives* drives);

// The line that ends a dry run; not_checked names what only the write can
// tell, or is empty.
std::string dry_run_report(const std::string& not_checked);

}  // namespace kva2zeb

#endif  // KVA2ZEB_RUN_RUN_REPORT_H_
