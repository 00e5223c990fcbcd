/*
 * Reads a data file and renders it as a table, as JSON, or as the list and icon files that would
 * give it back. load_data_file fills a DumpedFile with both the raw bytes and the decoded records,
 * and the other steps work from that. take_apart succeeds only if every part can be recovered, and
 * write_icon_files then puts the icons on disk. The table and JSON escape bytes that are not
 * printable ASCII, while the recovered parts keep them raw. Failures are reported by the return
 * value, with the reason in *err.
 */
#include "dump.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "app_list.h"
#include "data_file.h"
#include "dos_drive.h"
#include "icon_loader.h"

namespace kva2zeb {

namespace {

// One byte past the longest data file tells that a file is too long however
// long it is, so no more is ever read.
constexpr std::size_t kDataFileReadLimit = MAX_DATA_FILE_SIZE + 1;

std::string hex_byte(unsigned char byte, const char* format) {
  char text[8];
  std::snprintf(text, sizeof text, format, byte);
  return text;
}

// Compares with fixed ASCII bounds, so the result does not change with the locale.
bool is_visible(unsigned char byte) { return byte >= 0x20 && byte <= 0x7e; }

std::string visible(const std::string& text) {
  std::string shown;
  for (char c : text) {
    // Where char is signed, 0xE9 would be negative and print as FFFFFFE9 without this cast.
    const auto byte = static_cast<unsigned char>(c);
    shown += is_visible(byte) ? std::string(1, static_cast<char>(byte))
                              : hex_byte(byte, "\\x%02X");
  }
  return shown;
}

// Bytes in the icon while has_icon is not 1 are what an icon file shorter than 200 bytes leaves
// behind.
std::string icon_state(const DataRecord& record) {
  if (record.has_icon == 1) return "yes";
  bool any = std::any_of(record.icon.begin(), record.icon.end(),
                         [](std::uint8_t byte) { return byte != 0; });
  return any ? "part" : "no";
}

std::string json_string(const std::string& text) {
  std::string json = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      json += '\\';
      json += static_cast<char>(byte);
    } else if (is_visible(byte)) {
      json += static_cast<char>(byte);
    } else {
      json += hex_byte(byte, "\\u%04x");
    }
  }
  return json + "\"";
}

// False, with *err naming the first, when the file holds bytes other than
// those that encoding its records gives: no conversion writes such a file.
bool check_bytes(const DumpedFile& file, std::string* err) {
  // Encoding the decoded records again brings out bytes that decoding did not keep, which no list
  // or icon file could carry.
  const std::string again = encode_data_file(file.header);
  // This form of mismatch checks only the end of the first range, so again must be at least as
  // long as file.bytes. That holds for a file that loaded as sound, whose size is exactly what its
  // record count needs.
  const auto [here, there] =
      std::mismatch(file.bytes.begin(), file.bytes.end(), again.begin());
  if (here == file.bytes.end()) return true;
  *err = file.name + ": byte " + std::to_string(here - file.bytes.begin()) +
         ": " + hex_byte(static_cast<unsigned char>(*here), "0x%02X") +
         " where the converter writes " +
         hex_byte(static_cast<unsigned char>(*there), "0x%02X") +
         ", so no conversion gives the file back";
  return false;
}

bool format_list(const DumpedFile& file, std::string* list, std::string* err) {
  // Collected apart from *list, which therefore stays as it was when a record is refused.
  std::string out;
  for (std::size_t i = 0; i < file.header.slots.size(); ++i) {
    std::string line, why;
    if (!list_line_for(file.header.slots[i], &line, &why)) {
      *err = file.name + ": record " + std::to_string(i) + ": " + why +
             ", so no list line gives it";
      return false;
    }
    out += line + "\r\n";
  }
  *list = std::move(out);
  return true;
}

bool icon_files(const DumpedFile& file, IconFiles* icons, std::string* err) {
  const std::vector<DataRecord>& records = file.header.slots;
  // The icon loader finds a file by any spelling, so one file serves all the
  // records whose names differ only in case.
  std::map<std::string, std::size_t> first_with;  // folded name -> record
  for (std::size_t i = 0; i < records.size(); ++i) {
    const DataRecord& r = records[i];
    const std::string which = file.name + ": record " + std::to_string(i);
    // A short icon file leaves has_icon 0 and never reaches the last byte; a file that did reach
    // it would have set has_icon to 1.
    if (r.has_icon == 0 && r.icon.back() != 0) {
      *err = which + ": has_icon is 0 but the icon's 200th byte is not 0, "
                     "so no icon file gives it";
      return false;
    }
    const std::string name = icon_file_base(r.path);
    // emplace keeps an existing entry, so first is the earliest record of that name. Comparing
    // later ones with it alone is enough, as records equal to it are equal to each other.
    auto [first, added] = first_with.emplace(fold_dos_case(name), i);
    if (!added) {
      const DataRecord& f = records[first->second];
      if (f.has_icon == r.has_icon && f.icon == r.icon) continue;
      const std::string first_name = icon_file_base(f.path);
      *err = file.name + ": records " + std::to_string(first->second) +
             " and " + std::to_string(i) +
             (first_name == name ? " both need " + visible(name)
                                 : " need " + visible(first_name) + " and " +
                                       visible(name) + ", one file to DOS,") +
             " but hold different icons";
      return false;
    }
    std::string icon(r.icon.begin(), r.icon.end());
    // Trailing zeros are indistinguishable from the unfilled rest of the icon, so they go, while
    // inner ones stay: pa, NUL, rt and 195 zeros become five bytes. For an icon of zeros only,
    // npos + 1 is 0 and everything is erased. With has_icon 1 all 200 bytes must stay, or the file
    // would read back as a short one.
    if (r.has_icon == 0) icon.erase(icon.find_last_not_of('\0') + 1);
    // A record without any icon gets no file, but its name stays in first_with, so a later record
    // with an icon under that name is refused.
    if (r.has_icon == 1 || !icon.empty()) (*icons)[name] = std::move(icon);
  }
  return true;
}

}  // namespace

LoadStatus load_data_file(InputFile* input, const std::string& name,
                          DumpedFile* file, std::string* err) {
  std::string bytes;
  bytes.reserve(kDataFileReadLimit);
  // An overlong file is not an error at this point: it comes back one byte too long, and decoding
  // refuses its size. *file is still untouched if the read itself fails.
  if (!read_up_to(input, kDataFileReadLimit, &bytes, err)) {
    return LoadStatus::kUnreadable;
  }
  file->name = name;
  file->bytes = std::move(bytes);
  if (!decode_data_file(file->bytes, &file->header, err)) {
    *err = name + ": " + *err;
    return LoadStatus::kUnsound;
  }
  return LoadStatus::kSound;
}

std::string format_table(const DumpedFile& file) {
  const std::size_t count = file.header.slots.size();
  std::string out = visible(file.name) + ": " + std::to_string(count) +
                    (count == 1 ? " record, " : " records, ") +
                    std::to_string(file.bytes.size()) + " bytes\n";

  std::vector<std::vector<std::string>> rows = {
      {"#", "name", "flag1", "flag2", "flag3", "icon", "path", "tail"}};
  for (std::size_t i = 0; i < count; ++i) {
    const DataRecord& r = file.header.slots[i];
    auto flag = [](std::uint8_t f) {
      return f == 0 ? std::string("-") : visible(flag_text(f));
    };
    rows.push_back({std::to_string(i), visible(r.name), flag(r.flag1),
                    flag(r.flag2), flag(r.flag3), icon_state(r),
                    visible(r.path), visible(r.tail)});
  }
  // Sizes in bytes serve as column widths because visible() leaves only ASCII.
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], row[c].size());
    }
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line.append(widths[c] - row[c].size() + 2, ' ');
    }
    // A record with an empty tail would otherwise end in the padding of its path. The first cell
    // is never empty, so something always remains.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

std::string format_json(const DumpedFile& file) {
  std::string out = "{\"file\": " + json_string(file.name) +
                    ", \"size\": " + std::to_string(file.bytes.size()) +
                    ", \"count\": " +
                    std::to_string(file.header.slots.size()) +
                    ", \"records\": [";
  for (std::size_t i = 0; i < file.header.slots.size(); ++i) {
    const DataRecord& r = file.header.slots[i];
    std::string icon;
    for (std::uint8_t byte : r.icon) icon += hex_byte(byte, "%02x");
    // The separator goes before each record but the first, so no comma trails the last one, which
    // JSON forbids.
    out += std::string(i == 0 ? "\n" : ",\n") + "  {\"index\": " +
           std::to_string(i) + ", \"name\": " + json_string(r.name) +
           ", \"flag1\": " + json_string(flag_text(r.flag1)) +
           ", \"flag2\": " + json_string(flag_text(r.flag2)) +
           ", \"flag3\": " + json_string(flag_text(r.flag3)) +
           ", \"path\": " + json_string(r.path) +
           ", \"tail\": " + json_string(r.tail) +
           ", \"has_icon\": " + std::to_string(r.has_icon) +
           ", \"icon\": \"" + icon + "\"}";
  }
  out += file.header.slots.empty() ? "]}\n" : "\n]}\n";
  return out;
}

bool take_apart(const DumpedFile& file, DataFileParts* parts,
                std::string* err) {
  // The byte check comes first because the other two see only decoded records. The first failure
  // stops the chain and leaves its reason in *err; *parts may then be partly filled and is of use
  // only after true.
  return check_bytes(file, err) && format_list(file, &parts->list, err) &&
         icon_files(file, &parts->icons, err);
}

bool write_icon_files(const IconFiles& icons, const std::string& dir,
                      FileSystem* fs, std::string* err) {
  FileInfo info;
  // Three outcomes matter: a failed probe ends the work, a directory that exists must be empty,
  // and a missing one is created.
  const Lookup found = fs->probe(dir, &info, err);
  if (found == Lookup::kFailed) return false;
  if (found == Lookup::kFound) {
    std::vector<std::string> names;
    if (!fs->list_directory(dir, &names, err)) return false;
    if (!names.empty()) {
      *err = dir + " is not empty; icons go only into an empty or new "
                   "directory";
      return false;
    }
  } else if (!fs->create_directory(dir, err)) {
    return false;
  }
  // A failure here leaves the icons already written, so the next try on the same directory finds
  // it not empty and is refused.
  for (const auto& [name, icon] : icons) {
    if (!fs->create_file(dir + "/" + name, icon, err)) return false;
  }
  return true;
}

}  // namespace kva2zeb
