#include "zebdump/dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/disk_image.h"
#include "dos/code_page_437.h"
#include "drives/host_directory_drive.h"
#include "formats/app_list.h"
#include "formats/data_file.h"
#include "run/icon_loader.h"
#include "run/run_report.h"

namespace kva2zeb {

namespace {

// One byte past the longest data file tells that a file is too long however
// long it is, so no more is ever read.
constexpr std::size_t kDataFileReadLimit = kMaxDataFileSize + 1;

std::string hex_byte(unsigned char byte, const char* format) {
  char text[8];
  std::snprintf(text, sizeof text, format, byte);
  return text;
}

// A DOS text as people read it: code page 437, control bytes included.
std::string shown(const std::string& dos_text) {
  return cp437_to_utf8_shown(dos_text);
}

// The size of the control character (C0, DEL or C1) that begins at
// utf8[i], or 0 when none does.
std::size_t control_size(const std::string& utf8, std::size_t i) {
  const auto byte = static_cast<unsigned char>(utf8[i]);
  if (byte < 0x20 || byte == 0x7f) return 1;
  if (byte == 0xc2 && i + 1 < utf8.size() &&
      static_cast<unsigned char>(utf8[i + 1]) < 0xa0) {
    return 2;
  }
  return 0;
}

// A host path as the table shows it: valid UTF-8, with U+FFFD for what is
// not, and for a control character, which a host name may hold.
std::string shown_host_path(const std::string& path) {
  const std::string utf8 = valid_utf8(path);
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    if (const std::size_t size = control_size(utf8, i); size != 0) {
      out += "\xef\xbf\xbd";
      i += size;
    } else {
      out += utf8[i++];
    }
  }
  return out;
}

// Whether the record's icon needs a file: all but no icon at all.
bool needs_file(const DataRecord& r) {
  return r.has_icon == 1 ||
         std::any_of(r.icon.begin(), r.icon.end(),
                     [](std::uint8_t byte) { return byte != 0; });
}

std::string icon_state(const DataRecord& record) {
  if (record.has_icon == 1) return "yes";
  return needs_file(record) ? "part" : "no";
}

// A JSON string of valid UTF-8 text; control characters are escaped.
std::string json_string(const std::string& utf8) {
  std::string json = "\"";
  for (std::size_t i = 0; i < utf8.size();) {
    if (const std::size_t size = control_size(utf8, i); size != 0) {
      json +=
          hex_byte(static_cast<unsigned char>(utf8[i + size - 1]), "\\u%04x");
      i += size;
      continue;
    }
    if (utf8[i] == '"' || utf8[i] == '\\') json += '\\';
    json += utf8[i++];
  }
  return json + "\"";
}

// False, with *err naming the first, when the file holds bytes other than
// those that encoding its records gives: no conversion writes such a file.
bool check_bytes(const DumpedFile& file, std::string* err) {
  const std::string again = encode_data_file(file.data);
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

// Whether bytes begin with the magic and its NUL, as far as they reach.
bool begins_as_data_file(const std::string& bytes) {
  const std::string magic(kDataMagic, std::strlen(kDataMagic) + 1);
  return bytes.compare(0, std::min(bytes.size(), magic.size()), magic, 0,
                       std::min(bytes.size(), magic.size())) == 0;
}

bool format_list(const DumpedFile& file, std::string* list, std::string* err) {
  std::string out;
  for (std::size_t i = 0; i < file.data.slots.size(); ++i) {
    std::string line, why;
    // The converter would drop the mark and read the rest as UTF-8.
    const std::string& name = file.data.slots[i].name;
    if (i == 0 && name.rfind(kUtf8ByteOrderMark, 0) == 0) {
      *err = file.name +
             ": record 0: name begins with the UTF-8 byte order "
             "mark, so no list line gives it";
      return false;
    }
    if (!list_line_for(file.data.slots[i], &line, &why)) {
      *err = file.name + ": record " + std::to_string(i) + ": " + why +
             ", so no list line gives it";
      return false;
    }
    out += line + "\r\n";
  }
  *list = std::move(out);
  return true;
}

// The spellings, folded, by which a host directory that names files in
// bytes looks up the icon file of a DOS name; its first is the file's, to
// DOS too. They hold the one that a host that names files in Unicode tries.
HostSpellings folded_spellings(const std::string& name) {
  HostSpellings spellings = host_spellings(name, /*unicode_names=*/false);
  for (std::size_t i = 0; i < spellings.count; ++i) {
    spellings.names[i] = fold_dos_case(spellings.names[i]);
  }
  return spellings;
}

bool tries(const HostSpellings& look_up, const std::string& file) {
  const auto end = look_up.names.begin() + look_up.count;
  return std::find(look_up.names.begin(), end, file) != end;
}

// Whether a look-up of one name can find the file written for the other.
bool one_file_on_some_host(const HostSpellings& a, const HostSpellings& b) {
  return tries(b, a.names[0]) || tries(a, b.names[0]);
}

bool same_icon(const DataRecord& a, const DataRecord& b) {
  return a.has_icon == b.has_icon && a.icon == b.icon;
}

bool icon_files(const DumpedFile& file, IconFiles* icons, std::string* err) {
  const std::vector<DataRecord>& records = file.data.slots;
  std::vector<std::string> names;
  std::vector<HostSpellings> spellings;
  // The icon loader finds a file by any ASCII case, so one file serves all
  // the records whose names differ only in it; the first one's spelling.
  std::set<std::string> written;  // folded names
  for (std::size_t i = 0; i < records.size(); ++i) {
    const DataRecord& r = records[i];
    if (r.has_icon == 0 && r.icon.back() != 0) {
      *err = file.name + ": record " + std::to_string(i) +
             ": has_icon is 0 but the icon's 200th byte is not 0, so no "
             "icon file gives it";
      return false;
    }
    names.push_back(icon_file_base(r.path));
    spellings.push_back(folded_spellings(names[i]));
    // Whether a host finds one file for both depends on the host, so the
    // icons must agree wherever one host might: then every host gives each
    // record its own icon back, whichever of the files it finds.
    for (std::size_t j = 0; j < i; ++j) {
      const std::string& a = names[j];
      const std::string& b = names[i];
      // Windows takes such names for one in any case, so it cannot hold a
      // file for each, and its icon loader finds neither by the other.
      if (spellings[j].names[0] != spellings[i].names[0] &&
          fold_cp437_case(a) == fold_cp437_case(b) && needs_file(records[j]) &&
          needs_file(r)) {
        *err = file.name + ": records " + std::to_string(j) + " and " +
               std::to_string(i) + " need " + shown(a) + " and " + shown(b) +
               ", one file name to Windows, but both have an icon";
        return false;
      }
      if (same_icon(records[j], r) ||
          !one_file_on_some_host(spellings[j], spellings[i])) {
        continue;
      }
      std::string need = " need " + shown(a) + " and " + shown(b);
      if (a == b) {
        need = " both need " + shown(a);
      } else if (spellings[j].names[0] == spellings[i].names[0]) {
        need += ", one file to DOS,";
      } else {
        need += ", which a host directory can answer with one file,";
      }
      *err = file.name + ": records " + std::to_string(j) + " and " +
             std::to_string(i) + need + " but hold different icons";
      return false;
    }
    if (!needs_file(r) || !written.insert(spellings[i].names[0]).second) {
      continue;
    }
    std::string icon(r.icon.begin(), r.icon.end());
    if (r.has_icon == 0) icon.erase(icon.find_last_not_of('\0') + 1);
    (*icons)[names[i]] = std::move(icon);
  }
  return true;
}

}  // namespace

LoadStatus load_data_file(InputFile* input, const std::string& name,
                          DumpedFile* file, std::string* err) {
  std::string bytes;
  bytes.reserve(kDataFileReadLimit);
  if (!read_up_to(input, kDataFileReadLimit, &bytes, err)) {
    return LoadStatus::kUnreadable;
  }
  file->name = name;
  file->bytes = std::move(bytes);
  // Files that people take for the data file, told by how they begin.
  if (!begins_as_data_file(file->bytes)) {
    const auto* head =
        reinterpret_cast<const std::uint8_t*>(file->bytes.data());
    if (begins_disk_image(head, file->bytes.size())) {
      *err = name + " is a disk image";
      return LoadStatus::kDiskImage;
    }
    if (looks_like_list_text(file->bytes)) {
      *err = name + " is not a data file (it looks like an application list)";
      return LoadStatus::kUnsound;
    }
  }
  if (!decode_data_file(file->bytes, &file->data, err)) {
    *err = name + ": " + *err;
    return LoadStatus::kUnsound;
  }
  return LoadStatus::kSound;
}

std::string format_table(const DumpedFile& file) {
  const std::size_t count = file.data.slots.size();
  std::string out = shown_host_path(file.name) + ": " +
                    counted(count, "record", "records") + ", " +
                    std::to_string(file.bytes.size()) + " bytes\n";

  std::vector<std::vector<std::string>> rows = {
      {"#", "name", "flag1", "flag2", "flag3", "icon", "path", "tail"}};
  for (std::size_t i = 0; i < count; ++i) {
    const DataRecord& r = file.data.slots[i];
    auto flag = [](std::uint8_t f) {
      return f == 0 ? std::string("-") : shown(flag_text(f));
    };
    rows.push_back({std::to_string(i), shown(r.name), flag(r.flag1),
                    flag(r.flag2), flag(r.flag3), icon_state(r), shown(r.path),
                    shown(r.tail)});
  }
  // As wide as their text in characters, for a terminal shows each of
  // these in one column.
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], utf8_length(row[c]));
    }
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) {
        line.append(widths[c] - utf8_length(row[c]) + 2, ' ');
      }
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

std::string format_json(const DumpedFile& file) {
  std::string out = "{\"file\": " + json_string(valid_utf8(file.name)) +
                    ", \"size\": " + std::to_string(file.bytes.size()) +
                    ", \"count\": " + std::to_string(file.data.slots.size()) +
                    ", \"records\": [";
  for (std::size_t i = 0; i < file.data.slots.size(); ++i) {
    const DataRecord& r = file.data.slots[i];
    std::string icon;
    for (std::uint8_t byte : r.icon) icon += hex_byte(byte, "%02x");
    out += std::string(i == 0 ? "\n" : ",\n") +
           "  {\"index\": " + std::to_string(i) +
           ", \"name\": " + json_string(shown(r.name)) +
           ", \"flag1\": " + json_string(shown(flag_text(r.flag1))) +
           ", \"flag2\": " + json_string(shown(flag_text(r.flag2))) +
           ", \"flag3\": " + json_string(shown(flag_text(r.flag3))) +
           ", \"path\": " + json_string(shown(r.path)) +
           ", \"tail\": " + json_string(shown(r.tail)) +
           ", \"has_icon\": " + std::to_string(r.has_icon) + ", \"icon\": \"" +
           icon + "\"}";
  }
  out += file.data.slots.empty() ? "]}\n" : "\n]}\n";
  return out;
}

bool take_apart(const DumpedFile& file, DataFileParts* parts,
                std::string* err) {
  return check_bytes(file, err) && format_list(file, &parts->list, err) &&
         icon_files(file, &parts->icons, err);
}

namespace {

// Each icon file's host name, and its icon.
using PlannedIcons = std::vector<std::pair<std::string, const std::string*>>;

// The icon files as write_icon_files names them, each with its icon, all
// checked before anything is made; *make_dir tells that dir is not there.
// False, with *err, where write_icon_files refuses.
bool plan_icon_files(const IconFiles& icons, const std::string& dir,
                     FileSystem* fs, PlannedIcons* files, bool* make_dir,
                     std::string* err) {
  // Named as the icon loader looks for them on this host.
  for (const auto& [name, icon] : icons) {
    if (!fs->unicode_names()) {
      files->emplace_back(name, &icon);
      continue;
    }
    // Such a host is Windows, whose names hold no control characters and
    // none of these; a colon would even name a stream of another file.
    const auto bad = std::find_if(name.begin(), name.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 ||
             std::string_view("\"*:<>?|").find(c) != std::string_view::npos;
    });
    if (bad != name.end()) {
      *err = "cannot create the icon file " + shown(name) + " in " + dir +
             ": a Windows file name cannot hold " +
             (static_cast<unsigned char>(*bad) < 0x20
                  ? "the control character " +
                        hex_byte(static_cast<unsigned char>(*bad), "0x%02X")
                  : std::string(1, *bad));
      return false;
    }
    files->emplace_back(cp437_to_utf8(name), &icon);
  }

  FileInfo info;
  const Lookup found = fs->probe(dir, &info, err);
  if (found == Lookup::kFailed) return false;
  if (found == Lookup::kFound) {
    std::vector<std::string> names;
    if (!fs->list_directory(dir, &names, err)) return false;
    if (!names.empty()) {
      *err = dir +
             " is not empty; icons go only into an empty or new "
             "directory";
      return false;
    }
  }
  *make_dir = found != Lookup::kFound;
  return true;
}

}  // namespace

bool check_icon_files(const IconFiles& icons, const std::string& dir,
                      FileSystem* fs, std::string* err) {
  PlannedIcons files;
  bool make_dir = false;
  return plan_icon_files(icons, dir, fs, &files, &make_dir, err);
}

bool write_icon_files(const IconFiles& icons, const std::string& dir,
                      FileSystem* fs, FileCreator* creator, std::string* err) {
  PlannedIcons files;
  bool make_dir = false;
  if (!plan_icon_files(icons, dir, fs, &files, &make_dir, err) ||
      (make_dir && !creator->create_directory(dir, err))) {
    return false;
  }
  for (const auto& [name, icon] : files) {
    if (!creator->create_file(join_host_path(dir, name, fs->path_separator()),
                              *icon, err))
      return false;
  }
  return true;
}

}  // namespace kva2zeb
