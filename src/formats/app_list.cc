#include "formats/app_list.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "dos/code_page_437.h"
#include "dos/utf8_decoder.h"
#include "formats/line_end_count.h"
#include "formats/utf16_text.h"

namespace kva2zeb {

namespace {

constexpr char kTextEnd = '\x1a';  // Ctrl-Z

// Large enough that a read costs little beside the bytes it brings, small
// enough to sit in the cache while the splitter goes over it.
constexpr std::size_t kReadSize = 64 * 1024;

// kListWhitespace as a table, for the byte loops.
struct SpaceTable {
  bool space[256] = {};
  constexpr SpaceTable() {
    for (char c : kListWhitespace) space[static_cast<unsigned char>(c)] = true;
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
    const ListFieldLayout& layout = kListFields[field];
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
// a Ctrl-Z ends the text as the end of the file does. The Ctrl-Z is looked
// for in each buffer as it is read; CR bytes are passed over in the lines
// that are read and only looked at around line ends in those that are
// counted, so that counting copies nothing.
class DosTextReader {
 public:
  explicit DosTextReader(InputFile* file) : file_(file) {}

  // Whether the text has ended: no line follows the last one read.
  bool ended() const { return ended_; }

  // Before anything else is read: passes over the bytes of mark where the
  // text begins with them, and tells whether it did. False with *err on a read
  // error.
  bool skip_mark(std::string_view mark, bool* skipped, std::string* err) {
    *skipped = false;
    // A read may give fewer bytes than the mark has.
    while (size_ < mark.size() && !text_end_read_ &&
           std::string_view(buffer_.data(), size_) == mark.substr(0, size_)) {
      std::size_t got = 0;
      if (!file_->read(buffer_.data() + size_, buffer_.size() - size_, &got,
                       err)) {
        return false;
      }
      if (got == 0) break;
      const char* const begin = buffer_.data() + size_;
      const char* text_end = find_byte(begin, begin + got, kTextEnd);
      text_end_read_ = text_end != begin + got;
      size_ += static_cast<std::size_t>(text_end - begin);
    }
    if (size_ >= mark.size() &&
        std::string_view(buffer_.data(), mark.size()) == mark) {
      pos_ = mark.size();
      *skipped = true;
    }
    return true;
  }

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
      const char* begin = buffer_.data() + pos_;
      const char* line_end = find_byte(begin, buffer_.data() + size_, kLineEnd);
      while (begin != line_end) {
        const char* cr = find_byte(begin, line_end, kCarriageReturn);
        if (cr != begin) {
          take(begin, cr);
          *empty = false;
        }
        begin = cr == line_end ? cr : cr + 1;
      }
      pos_ = static_cast<std::size_t>(line_end - buffer_.data());
      if (pos_ != size_) {
        ++pos_;
        return true;
      }
    }
    return true;
  }

  // Reads past lines without looking into them and adds their number to
  // *lines, to the first empty line, which is read but not counted, or to
  // the end of the text. False with *err on a read error.
  bool skip_lines(std::size_t* lines, std::string* err) {
    bool at_line_start = true;
    while (!ended_) {
      if (pos_ == size_) {
        if (!refill(err)) return false;
        continue;
      }
      const char* begin = buffer_.data() + pos_;
      const char* const end = buffer_.data() + size_;
      const char* empty_line_end =
          count_line_ends(begin, end, true, &at_line_start, lines);
      if (empty_line_end != end) {
        pos_ = static_cast<std::size_t>(empty_line_end + 1 - buffer_.data());
        return true;
      }
      pos_ = size_;
    }
    if (!at_line_start) ++*lines;
    return true;
  }

  // Reads past the rest of the text and sets *lines to the number of its
  // lines up to the last one that holds more than whitespace: blank lines at
  // the end are nobody's loss. False with *err on a read error.
  bool skip_to_end(std::size_t* lines, std::string* err) {
    *lines = 0;
    std::size_t passed = 0;  // line ends before the bytes in hand
    bool at_line_start = true;
    while (!ended_) {
      if (pos_ == size_) {
        if (!refill(err)) return false;
        continue;
      }
      const char* begin = buffer_.data() + pos_;
      const char* const end = buffer_.data() + size_;
      const char* text_end = end;
      while (text_end != begin && is_list_space(text_end[-1])) --text_end;
      if (text_end != begin) {
        count_line_ends(begin, text_end, false, &at_line_start, &passed);
        *lines = passed + 1;
        begin = text_end;
      }
      count_line_ends(begin, end, false, &at_line_start, &passed);
      pos_ = size_;
    }
    return true;
  }

 private:
  bool refill(std::string* err) {
    pos_ = 0;
    size_ = 0;
    if (text_end_read_) {
      ended_ = true;
      return true;
    }
    if (!file_->read(buffer_.data(), buffer_.size(), &size_, err)) {
      return false;
    }
    if (size_ == 0) {
      ended_ = true;
      return true;
    }
    const char* const begin = buffer_.data();
    const char* text_end = find_byte(begin, begin + size_, kTextEnd);
    text_end_read_ = text_end != begin + size_;
    size_ = static_cast<std::size_t>(text_end - begin);
    return true;
  }

  InputFile* file_;
  std::array<char, kReadSize> buffer_;
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
  bool text_end_read_ = false;  // a Ctrl-Z ends the text in the buffer
  bool ended_ = false;
};

// Takes UTF-8 text in code page 437 as its bytes come, in pieces of any
// size, each line on its own. The first character that code page 437 lacks,
// or bytes that are no UTF-8, are kept for the message, and every such one
// becomes '?'.
class ListUtf8 {
 public:
  explicit ListUtf8(ListEncoding* encoding) : encoding_(encoding) {}

  // Hands the code page 437 text of [begin, end), of line line_number, to
  // take(begin, end).
  template <typename Take>
  void feed(std::size_t line_number, const char* begin, const char* end,
            Take take) {
    line_ = line_number;
    const char* p = begin;
    while (p != end) {
      if (!decoder_.pending()) {
        const char* ascii = p;
        while (ascii != end && static_cast<unsigned char>(*ascii) < 0x80) {
          ++ascii;
        }
        if (ascii != p) {
          take(p, ascii);
          p = ascii;
          continue;
        }
      }
      switch (decoder_.take(static_cast<unsigned char>(*p))) {
        case Utf8Decoder::Step::kPartial:
          pending_ += *p++;
          break;
        case Utf8Decoder::Step::kWhole:
          pending_ += *p++;
          finish(take);
          break;
        case Utf8Decoder::Step::kMalformed:
          pending_ += *p++;
          reject(true, take);
          break;
        case Utf8Decoder::Step::kCutShort:
          reject(true, take);  // and p starts anew
          break;
      }
    }
  }

  // At a line's end, where a character may have been cut short.
  template <typename Take>
  void end_line(Take take) {
    if (!pending_.empty()) {
      decoder_.reset();
      reject(true, take);
    }
  }

 private:
  template <typename Take>
  void finish(Take take) {
    const int cp437 = cp437_byte_of(decoder_.character());
    if (cp437 < 0) {
      reject(false, take);
      return;
    }
    const char out = static_cast<char>(cp437);
    take(&out, &out + 1);
    pending_.clear();
  }

  template <typename Take>
  void reject(bool no_utf8, Take take) {
    if (encoding_ != nullptr && encoding_->bad_line == 0) {
      encoding_->bad_line = line_;
      encoding_->bad_text = pending_;
      encoding_->no_utf8 = no_utf8;
    }
    const char unknown = '?';
    take(&unknown, &unknown + 1);
    pending_.clear();
  }

  ListEncoding* encoding_;
  std::size_t line_ = 0;
  Utf8Decoder decoder_;
  std::string pending_;  // the bytes of a character not yet whole
};

}  // namespace

const char* list_field_name(ListField field) {
  static const char* const kNames[kListFieldCount] = {"name",  "flag1", "flag2",
                                                      "flag3", "path",  "tail"};
  return kNames[field];
}

void parse_list_line(std::string_view line, ListEntry* entry) {
  LineSplitter(entry).feed(line.data(), line.data() + line.size());
}

bool looks_like_list_text(std::string_view text) {
  text = text.substr(0, text.find(kTextEnd));
  if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
    text.remove_prefix(kUtf8ByteOrderMark.size());
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7f) {
      return false;
    }
  }
  const std::size_t comma = text.find(',');
  return comma != std::string_view::npos && comma > 0 &&
         comma < text.find('\n');
}

bool read_list_text(InputFile* file, std::vector<ListEntry>* list_table,
                    UnreadLines* unread, std::string* err,
                    ListEncoding* encoding) {
  list_table->clear();
  // A list is short, and the table never holds more.
  list_table->reserve(MAX_LIST_ENTRIES);
  *unread = UnreadLines();
  ListEncoding found;
  // UTF-16 shows in the first bytes; the reader then takes it as UTF-8.
  std::string start;
  if (!read_up_to(file, kUtf16Probe, &start, err)) return false;
  std::size_t mark_size = 0;
  const TextForm form = utf16_form(start, &mark_size);
  Utf16AsUtf8File text(file, std::move(start), form, mark_size);
  DosTextReader reader(&text);
  found.utf16 = form != TextForm::kBytes;
  found.utf8 = found.utf16;
  if (!found.utf16 && !reader.skip_mark(kUtf8ByteOrderMark, &found.utf8, err)) {
    return false;
  }
  ListUtf8 decoder(&found);
  // An empty line ends the list, as the end of the text does; a last line
  // without its LF is a line like any other.
  bool at_empty_line = false;
  while (!reader.ended() && list_table->size() < MAX_LIST_ENTRIES) {
    // Split in place; a line that holds no entry is taken out again.
    LineSplitter splitter(&list_table->emplace_back());
    const std::size_t line_number = list_table->size();
    const auto split = [&splitter](const char* begin, const char* end) {
      splitter.feed(begin, end);
    };
    bool empty = false;
    const bool read = found.utf8
                          ? reader.read_line(
                                [&](const char* begin, const char* end) {
                                  decoder.feed(line_number, begin, end, split);
                                },
                                &empty, err)
                          : reader.read_line(split, &empty, err);
    if (!read) {
      list_table->pop_back();
      return false;
    }
    decoder.end_line(split);
    if (empty) {
      list_table->pop_back();
      at_empty_line = !reader.ended();
      break;
    }
  }
  if (encoding != nullptr) *encoding = found;
  if (list_table->size() == MAX_LIST_ENTRIES) {
    if (!reader.skip_lines(&unread->past_entry_limit, err)) return false;
    at_empty_line = !reader.ended();
  }
  if (at_empty_line) {
    unread->empty_line = list_table->size() + unread->past_entry_limit + 1;
    if (!reader.skip_to_end(&unread->after_empty_line, err)) {
      return false;
    }
  }
  return true;
}

std::string flag_text(std::uint8_t flag) {
  return flag == 0 ? std::string() : std::string(1, static_cast<char>(flag));
}

bool list_line_for(const DataRecord& record, std::string* line,
                   std::string* why) {
  // In the order of ListField.
  const std::string texts[kListFieldCount] = {record.name,
                                              flag_text(record.flag1),
                                              flag_text(record.flag2),
                                              flag_text(record.flag3),
                                              record.path,
                                              record.tail};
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
  } else if (record.name.size() >= kListNameSize) {
    *why = "name is longer than the " + std::to_string(kListNameSize - 1) +
           " characters that a list holds";
  } else if (record.path.find_first_of(kListWhitespace) != std::string::npos) {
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
