#include "app_list.h"

#include <memory>

namespace kva2zeb {

namespace {

constexpr char kLineEnd = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kTextEnd = '\x1a';  // Ctrl-Z

bool is_list_space(char c) {
  return LIST_WHITESPACE.find(c) != std::string_view::npos;
}

// Reads a file as DOS text, one line at a time.
class DosTextReader {
 public:
  explicit DosTextReader(InputFile* file) : file_(file) {}

  // Reads the next line without its LF; the line is empty at the end of the
  // text too. False with *err on a read error.
  bool next_line(std::string* line, std::string* err) {
    line->clear();
    while (!ended_) {
      if (pos_ == size_ && !refill(err)) return false;
      if (ended_) break;
      char c = buffer_[pos_++];
      if (c == kTextEnd) {
        ended_ = true;
      } else if (c == kLineEnd) {
        break;
      } else if (c != kCarriageReturn) {
        line->push_back(c);
      }
    }
    return true;
  }

 private:
  bool refill(std::string* err) {
    pos_ = 0;
    size_ = 0;
    if (!file_->read(buffer_, sizeof buffer_, &size_, err)) return false;
    if (size_ == 0) ended_ = true;
    return true;
  }

  InputFile* file_;
  char buffer_[4096];
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
};

}  // namespace

const char* list_field_name(ListField field) {
  static const char* const kNames[kListFieldCount] = {
      "name", "flag1", "flag2", "flag3", "path", "tail"};
  return kNames[field];
}

void parse_list_line(std::string_view line, ListEntry* entry) {
  line = line.substr(0, line.find('\0'));
  std::size_t pos = 0;

  auto store = [entry](ListField field, std::string_view value,
                       std::size_t field_size, std::string* out) {
    if (value.size() >= field_size) {
      value = value.substr(0, field_size - 1);
      entry->cut_fields |= 1u << field;
    }
    out->assign(value);
  };

  struct CommaField {
    ListField field;
    std::size_t size;
    std::string* out;
  };
  const CommaField comma_fields[] = {
      {kName, LIST_NAME_SIZE, &entry->name},
      {kFlag1, LIST_FLAG_SIZE, &entry->flag1},
      {kFlag2, LIST_FLAG_SIZE, &entry->flag2},
      {kFlag3, LIST_FLAG_SIZE, &entry->flag3},
  };
  for (const CommaField& f : comma_fields) {
    if (pos >= line.size()) return;
    std::size_t end = line.find(',', pos);
    if (end == std::string_view::npos) end = line.size();
    store(f.field, line.substr(pos, end - pos), f.size, f.out);
    pos = end + 1;  // past the comma
  }

  auto skip_space = [&] {
    while (pos < line.size() && is_list_space(line[pos])) ++pos;
  };
  skip_space();
  if (pos >= line.size()) return;
  std::size_t path_end = pos;
  while (path_end < line.size() && !is_list_space(line[path_end])) ++path_end;
  store(kPath, line.substr(pos, path_end - pos), LIST_PATH_SIZE, &entry->path);
  pos = path_end;

  skip_space();
  if (pos >= line.size()) return;
  store(kTail, line.substr(pos), LIST_TAIL_SIZE, &entry->tail);
}

bool read_app_list(DosDrives* drives, FileSystem* fs,
                   std::vector<ListEntry>* list_table, std::string* err) {
  std::string host;
  FileInfo info;
  std::unique_ptr<InputFile> file;
  if (drives->host_path(APP_LIST_PATH, &host, &info, err) != Lookup::kFailed) {
    file = fs->open_for_reading(host, err);
  }
  if (file == nullptr) {
    *err = dos_path_error(APP_LIST_PATH, *err);
    return false;
  }

  list_table->clear();
  DosTextReader reader(file.get());
  std::string line;
  while (list_table->size() < MAX_LIST_ENTRIES) {
    if (!reader.next_line(&line, err)) return false;
    // An empty line ends the list, as the end of the text does; a last line
    // without its LF is a line like any other.
    if (line.empty()) break;
    ListEntry entry;
    parse_list_line(line, &entry);
    list_table->push_back(std::move(entry));
  }
  return true;
}

std::string flag_text(std::uint8_t flag) {
  return flag == 0 ? std::string() : std::string(1, static_cast<char>(flag));
}

bool list_line_for(const DataRecord& record, std::string* line,
                   std::string* why) {
  // In the order of ListField.
  const std::string texts[kListFieldCount] = {
      record.name,          flag_text(record.flag1), flag_text(record.flag2),
      flag_text(record.flag3), record.path,          record.tail};
  const char breaks[] = {kLineEnd, kCarriageReturn, kTextEnd, '\0'};
  for (int i = 0; i < kListFieldCount; ++i) {
    const std::string field = list_field_name(static_cast<ListField>(i));
    if (texts[i].find_first_of(breaks) != std::string::npos) {
      *why = field + " holds a line end or Ctrl-Z";
      return false;
    }
    if (i < kPath && texts[i].find(',') != std::string::npos) {
      *why = field + " holds a comma";
      return false;
    }
  }
  if (record.name.empty()) {
    *why = "an empty name ends a list";
  } else if (record.name.size() >= LIST_NAME_SIZE) {
    *why = "name is longer than the " + std::to_string(LIST_NAME_SIZE - 1) +
           " characters that a list holds";
  } else if (record.path.find_first_of(LIST_WHITESPACE) != std::string::npos) {
    *why = "path holds whitespace";
  } else if (record.path.empty() && !record.tail.empty()) {
    *why = "tail without a path";
  } else if (!record.tail.empty() && is_list_space(record.tail[0])) {
    *why = "tail begins with whitespace";
  } else {
    *line = record.name + "," + texts[kFlag1] + "," + texts[kFlag2] + "," +
            texts[kFlag3] + "," + record.path +
            (record.tail.empty() ? "" : " " + record.tail);
    return true;
  }
  return false;
}

}  // namespace kva2zeb
