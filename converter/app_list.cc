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

  auto store = [entry](ListField field, std::string_view value) {
    const ListFieldLayout& layout = LIST_FIELDS[field];
    if (value.size() >= layout.list_size) {
      value = value.substr(0, layout.list_size - 1);
      entry->cut_fields |= 1u << field;
    }
    (entry->*layout.entry_text).assign(value);
  };

  for (ListField field : {kName, kFlag1, kFlag2, kFlag3}) {
    if (pos >= line.size()) return;
    std::size_t end = line.find(',', pos);
    if (end == std::string_view::npos) end = line.size();
    store(field, line.substr(pos, end - pos));
    pos = end + 1;  // past the comma
  }

  auto skip_space = [&] {
    while (pos < line.size() && is_list_space(line[pos])) ++pos;
  };
  skip_space();
  if (pos >= line.size()) return;
  std::size_t path_end = pos;
  while (path_end < line.size() && !is_list_space(line[path_end])) ++path_end;
  store(kPath, line.substr(pos, path_end - pos));
  pos = path_end;

  skip_space();
  if (pos >= line.size()) return;
  store(kTail, line.substr(pos));
}

bool read_app_list(DosDrives* drives, FileSystem* fs,
                   std::vector<ListEntry>* list_table, std::string* err) {
  std::string host;
  if (!drives->host_path(APP_LIST_PATH, &host, err)) return false;
  std::unique_ptr<InputFile> file = fs->open_for_reading(host, err);
  if (file == nullptr) return false;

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

}  // namespace kva2zeb
