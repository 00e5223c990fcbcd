/*
 * Turns a descriptor's text into extents and the few settings kept of it, line by line. A line
 * whose first word is an access goes through the word splitter and the number parser to become an
 * extent; any other must hold an equals sign. The first line that fits neither ends the parse, and
 * what earlier lines gave stays in the caller's descriptor.
 */
#include "disk/vmdk_descriptor.h"

#include <cctype>
#include <cstddef>

namespace kva2zeb {

namespace {

// The 9 is the longest word, NOACCESS, with its NUL.
constexpr char kAccesses[][9] = {"RW", "RDONLY", "NOACCESS"};

std::string trimmed(const std::string& text) {
  std::size_t from = 0;
  std::size_t to = text.size();
  while (from < to && std::isspace(static_cast<unsigned char>(text[from]))) {
    ++from;
  }
  while (to > from && std::isspace(static_cast<unsigned char>(text[to - 1]))) {
    --to;
  }
  return text.substr(from, to - from);
}

std::string unquoted(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool parse_number(const std::string& text, std::uint64_t* value) {
  // Nineteen digits are at most 10^19 - 1, which is below 2^64, so the sum below cannot overflow.
  if (text.empty() || text.size() > 19) return false;
  *value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// Splits at blanks, a quoted word kept whole without its quotes.
bool split_words(const std::string& line, std::vector<std::string>* words) {
  for (std::size_t at = 0; at < line.size();) {
    if (std::isspace(static_cast<unsigned char>(line[at]))) {
      ++at;
    } else if (line[at] == '"') {
      const std::size_t end = line.find('"', at + 1);
      if (end == std::string::npos) return false;
      // Empty quotes still give a word, so an extent's word count includes it.
      words->push_back(line.substr(at + 1, end - at - 1));
      at = end + 1;
    } else {
      std::size_t end = at;
      while (end < line.size() &&
             !std::isspace(static_cast<unsigned char>(line[end]))) {
        ++end;
      }
      words->push_back(line.substr(at, end - at));
      at = end;
    }
  }
  return true;
}

bool is_access(const std::string& word) {
  for (const char* access : kAccesses) {
    if (word == access) return true;
  }
  return false;
}

bool parse_extent(const std::string& line, VmdkExtent* extent) {
  std::vector<std::string> words;
  if (!split_words(line, &words) || words.size() < 3 || words.size() > 5) {
    return false;
  }
  extent->access = words[0];
  extent->type = words[2];
  if (words.size() > 3) extent->file = words[3];
  // The offset is parsed only where a fifth word exists: RW 6144 FLAT "a.bin" 0 has five, while RW
  // 12288 ZERO has three and keeps the offset 0.
  return parse_number(words[1], &extent->sectors) &&
         (words.size() < 5 || parse_number(words[4], &extent->offset));
}

}  // namespace

// Either sign is enough: a parentCID other than ffffffff in upper or lower case, or a file name
// hint.
bool VmdkDescriptor::has_parent() const {
  std::string cid = parent_cid;
  for (char& c : cid)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return cid != "ffffffff" || !parent_file_name_hint.empty();
}

bool parse_vmdk_descriptor(const std::string& text, VmdkDescriptor* descriptor,
                           std::string* err) {
  const std::string body = text.substr(0, text.find('\0'));
  std::size_t number = 0;
  for (std::size_t at = 0; at < body.size();) {
    std::size_t end = body.find('\n', at);
    if (end == std::string::npos) end = body.size();
    const std::string line = trimmed(body.substr(at, end - at));
    at = end + 1;
    // Blank and comment lines count too, so that an error gives the line's place in the text.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const std::size_t blank = line.find_first_of(" \t");
    // Tested before the equals sign is looked for, since an extent's file name may contain one.
    if (is_access(line.substr(0, blank))) {
      VmdkExtent extent;
      if (!parse_extent(line, &extent)) {
        *err = "line " + std::to_string(number) + " is no extent: " + line;
        return false;
      }
      descriptor->extents.push_back(extent);
      continue;
    }
    // The first equals sign splits the line; later ones stay in the value.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      *err = "line " + std::to_string(number) +
             " is neither a setting nor "
             "an extent: " +
             line;
      return false;
    }
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = unquoted(trimmed(line.substr(equals + 1)));
    // Other keys are passed over, and a repeated key keeps its last value.
    if (key == "createType") {
      descriptor->create_type = value;
    } else if (key == "parentCID") {
      descriptor->parent_cid = value;
    } else if (key == "parentFileNameHint") {
      descriptor->parent_file_name_hint = value;
    }
  }
  return true;
}

}  // namespace kva2zeb
