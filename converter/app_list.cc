#include "app_list.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kva2zeb {

namespace {

constexpr char kLineEnd = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kTextEnd = '\x1a';  // Ctrl-Z

// Large enough that a read costs little beside the bytes it brings, small
// enough to sit in the cache while the splitter goes over it.
constexpr std::size_t kReadSize = 64 * 1024;

// LIST_WHITESPACE as a table, for the byte loops.
struct SpaceTable {
  bool space[256] = {};
  constexpr SpaceTable() {
    for (char c : LIST_WHITESPACE) space[static_cast<unsigned char>(c)] = true;
  }
};
constexpr SpaceTable kSpaces;

bool is_list_space(char c) {
  return kSpaces.space[static_cast<unsigned char>(c)];
}

// The first c in [begin, end), or end.
const char* find_byte(const char* begin, const char* end, char c) {
  const void* found =
      std::memchr(begin, c, static_cast<std::size_t>(end - begin));
  return found != nullptr ? static_cast<const char*>(found) : end;
}

// Splits one list line into an entry as its bytes come, in pieces of any
// size, keeping no more of the line than the entry's fields hold.
class LineSplitter {
 public:
  // entry must be cleared.
  explicit LineSplitter(ListEntry* entry) : entry_(entry) {}

  // Takes the next bytes of the line.
  void feed(const char* begin, const char* end) {
    if (entry_->cut_at_nul || begin == end) return;
    const char* nul = find_byte(begin, end, '\0');
    split(begin, nul);
    if (nul != end) entry_->cut_at_nul = true;
  }

 private:
  // Where the line is: in a field, or in the whitespace before one. The
  // comma fields come first, in the order of ListField.
  enum Part {
    kInName,
    kInFlag1,
    kInFlag2,
    kInFlag3,
    kBeforePath,
    kInPath,
    kBeforeTail,
    kInTail,
  };
  static_assert(static_cast<int>(kInName) == kName &&
                static_cast<int>(kInFlag3) == kFlag3);

  void split(const char* p, const char* end) {
    while (p != end) {
      switch (part_) {
        case kInName:
        case kInFlag1:
        case kInFlag2:
        case kInFlag3: {
          const char* comma = find_byte(p, end, ',');
          keep(static_cast<ListField>(part_), p, comma);
          if (comma == end) return;
          p = comma + 1;
          part_ = static_cast<Part>(part_ + 1);
          break;
        }
        case kBeforePath:
        case kBeforeTail:
          while (p != end && is_list_space(*p)) ++p;
          if (p != end) part_ = static_cast<Part>(part_ + 1);
          break;
        case kInPath: {
          const char* space = p;
          while (space != end && !is_list_space(*space)) ++space;
          keep(kPath, p, space);
          p = space;
          if (p != end) part_ = kBeforeTail;
          break;
        }
        case kInTail:
          keep(kTail, p, end);
          return;
      }
    }
  }

  // Adds what fits of [begin, end) to the field's value, and marks the value
  // cut when the field cannot hold it all.
  void keep(ListField field, const char* begin, const char* end) {
    const ListFieldLayout& layout = LIST_FIELDS[field];
    std::string& value = entry_->*layout.entry_text;
    const std::size_t room = layout.list_size - 1 - value.size();
    const auto length = static_cast<std::size_t>(end - begin);
    value.append(begin, std::min(length, room));
    if (length > room) entry_->cut_fields |= 1u << field;
  }

  ListEntry* entry_;
  Part part_ = kInName;
};

// Reads a file as DOS text through a fixed buffer: CR bytes are dropped, and
// a Ctrl-Z ends the text as the end of the file does.
class DosTextReader {
 public:
  explicit DosTextReader(InputFile* file) : file_(file) {}

  // Whether the text has ended: no line follows the last one read.
  bool ended() const { return ended_; }

  // Reads the next line, handing its bytes, without CR bytes and its LF, to
  // take(begin, end) in pieces; *empty tells that there were none. At the end
  // of the text the line is empty too, and ended() tells the two apart. False
  // with *err on a read error.
  template <typename Take>
  bool read_line(Take take, bool* empty, std::string* err) {
    *empty = true;
    while (!ended_) {
      if (pos_ == size_) {
        if (!refill(err)) return false;
        continue;
      }
      const std::size_t stop = next_control();
      if (stop > pos_) {
        take(buffer_.data() + pos_, buffer_.data() + stop);
        *empty = false;
      }
      pos_ = stop;
      if (pos_ == size_) continue;
      const char c = buffer_[pos_++];
      if (c == kLineEnd) return true;
      if (c == kTextEnd) ended_ = true;
    }
    return true;
  }

  // Reads past lines without looking into them and adds their number to
  // *lines: to the end of the text or, with to_empty_line, to the first empty
  // line, which is read but not counted. False with *err on a read error.
  bool skip_lines(bool to_empty_line, std::size_t* lines, std::string* err) {
    // Locals, so that the loop keeps them in registers.
    std::size_t count = 0;
    bool in_line = false;  // the current line holds a byte other than CR
    bool at_empty_line = false;
    while (!ended_ && !at_empty_line) {
      if (pos_ == size_) {
        if (!refill(err)) return false;
        continue;
      }
      const char* p = buffer_.data() + pos_;
      const char* const end = buffer_.data() + size_;
      for (; p != end; ++p) {
        const char c = *p;
        if (c == kLineEnd) {
          if (to_empty_line && !in_line) {
            at_empty_line = true;
            ++p;
            break;
          }
          ++count;
          in_line = false;
        } else if (c == kTextEnd) {
          ended_ = true;
          break;
        } else if (c != kCarriageReturn) {
          in_line = true;
        }
      }
      pos_ = static_cast<std::size_t>(p - buffer_.data());
    }
    *lines += count + (in_line ? 1 : 0);
    return true;
  }

 private:
  static constexpr std::size_t kUnknown = SIZE_MAX;
  static constexpr char kControls[] = {kLineEnd, kCarriageReturn, kTextEnd};

  bool refill(std::string* err) {
    pos_ = 0;
    size_ = 0;
    next_.fill(kUnknown);
    if (!file_->read(buffer_.data(), buffer_.size(), &size_, err)) {
      return false;
    }
    if (size_ == 0) ended_ = true;
    return true;
  }

  // Where the first LF, CR or Ctrl-Z from pos_ is, size_ for none. Each is
  // looked for again only once reading has passed it, so that the buffer is
  // gone over once for each.
  std::size_t next_control() {
    std::size_t stop = size_;
    for (std::size_t i = 0; i < next_.size(); ++i) {
      if (next_[i] == kUnknown || next_[i] < pos_) {
        const char* begin = buffer_.data() + pos_;
        next_[i] = static_cast<std::size_t>(
            find_byte(begin, buffer_.data() + size_, kControls[i]) -
            buffer_.data());
      }
      stop = std::min(stop, next_[i]);
    }
    return stop;
  }

  InputFile* file_;
  std::array<char, kReadSize> buffer_;
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
  std::array<std::size_t, std::size(kControls)> next_;
  bool ended_ = false;
};

}  // namespace

const char* list_field_name(ListField field) {
  static const char* const kNames[kListFieldCount] = {
      "name", "flag1", "flag2", "flag3", "path", "tail"};
  return kNames[field];
}

void parse_list_line(std::string_view line, ListEntry* entry) {
  LineSplitter(entry).feed(line.data(), line.data() + line.size());
}

bool read_list_text(InputFile* file, std::vector<ListEntry>* list_table,
                    UnreadLines* unread, std::string* err) {
  list_table->clear();
  *unread = UnreadLines();
  DosTextReader reader(file);
  // An empty line ends the list, as the end of the text does; a last line
  // without its LF is a line like any other.
  bool at_empty_line = false;
  while (!reader.ended() && list_table->size() < MAX_LIST_ENTRIES) {
    ListEntry entry;
    LineSplitter splitter(&entry);
    bool empty = false;
    if (!reader.read_line(
            [&splitter](const char* begin, const char* end) {
              splitter.feed(begin, end);
            },
            &empty, err)) {
      return false;
    }
    if (empty) {
      at_empty_line = !reader.ended();
      break;
    }
    list_table->push_back(std::move(entry));
  }
  if (list_table->size() == MAX_LIST_ENTRIES) {
    if (!reader.skip_lines(true, &unread->past_entry_limit, err)) return false;
    at_empty_line = !reader.ended();
  }
  if (at_empty_line) {
    unread->empty_line = list_table->size() + unread->past_entry_limit + 1;
    if (!reader.skip_lines(false, &unread->after_empty_line, err)) {
      return false;
    }
  }
  return true;
}

bool read_app_list(DosDrives* drives, FileSystem* fs,
                   std::vector<ListEntry>* list_table, UnreadLines* unread,
                   std::string* err) {
  std::string host;
  if (!drives->host_path(APP_LIST_PATH, &host, err)) return false;
  std::unique_ptr<InputFile> file = fs->open_for_reading(host, err);
  if (file == nullptr) return false;
  return read_list_text(file.get(), list_table, unread, err);
}

}  // namespace kva2zeb
