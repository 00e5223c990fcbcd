/*
 * Cuts a DOSBox command line into words and picks the mount options out of them. split_command
 * parts the name from the rest; the name suits command_of, the rest split_words, and both results
 * go into take_options. No state is kept between calls. The words own their text, but
 * split_command returns views into the caller's line, which must outlive them.
 */
#include "drives/dosbox_words.h"

#include <algorithm>
#include <iterator>

namespace kva2zeb {

namespace {

bool ends_word(char c) { return c == ' ' || c == '<' || c == '>' || c == '|'; }

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Compares bytes by hand, so the locale plays no part and bytes outside A to Z stay as they
    // are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::vector<Word> split_words(std::string_view arguments) {
  std::vector<Word> words;
  bool redirected = false;  // the next word is the file of a redirection
  std::size_t at = 0;
  while (true) {
    while (at < arguments.size() && arguments[at] == ' ') ++at;
    if (at == arguments.size() || arguments[at] == '|') break;
    if (arguments[at] == '<' || arguments[at] == '>') {
      // compare stops at the end of the text, so a lone > in last place is simply unequal to ">>".
      const bool append = arguments.compare(at, 2, ">>") == 0;
      at += append ? 2 : 1;
      redirected = true;
      continue;
    }
    Word word;
    if (arguments[at] == '"') {
      const std::size_t close = arguments.find('"', at + 1);
      // In `"a b" c` the quote closes at 4: the word is the 3 characters from 1, and the scan
      // resumes at 5. An empty pair of quotes still makes a word.
      const std::size_t end =
          close == std::string_view::npos ? arguments.size() : close;
      word.text = arguments.substr(at + 1, end - at - 1);
      word.quoted = true;
      at = close == std::string_view::npos ? end : end + 1;
    } else {
      const std::size_t begin = at;
      while (at < arguments.size() && !ends_word(arguments[at])) ++at;
      word.text = arguments.substr(begin, at - begin);
    }
    // The flag outlives the blanks after the sign and drops just one word: `a > b c` gives a and
    // c.
    if (!redirected) words.push_back(std::move(word));
    redirected = false;
  }
  return words;
}

Command command_of(std::string_view word) {
  std::string name = ascii_lower(word);
  if (name.compare(0, 2, "z:") == 0) {
    // `Z:\MOUNT.COM` loses 3 characters here and 4 below, leaving mount; `z:mount` loses 2.
    name.erase(0, name.size() > 2 && name[2] == '\\' ? 3 : 2);
  }
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".com") == 0) {
    name.resize(name.size() - 4);
  }
  if (name == "mount") return Command::kMount;
  if (name == "imgmount") return Command::kImgmount;
  return Command::kOther;
}

std::pair<std::string_view, std::string_view> split_command(
    std::string_view line) {
  const std::size_t end = line.find_first_of(" \t");
  if (end == std::string_view::npos) return {line, {}};
  return {line.substr(0, end), line.substr(end)};
}

MountWords take_options(std::vector<Word> words, Command command) {
  MountWords taken;
  if (!words.empty() && !words[0].quoted &&
      ascii_lower(words[0].text) == "-u") {
    taken.unmount = true;
    words.erase(words.begin());
  }
  static const char* const kMountOptions[] = {"-t", "-size", "-freesize"};
  static const char* const kImgmountOptions[] = {"-t", "-fs", "-size"};
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string option = ascii_lower(words[i].text);
    // A quoted option name is a plain word. The value is not looked at, so `-t -size 5` makes
    // -size the type and leaves 5 as a word.
    const bool valued =
        !words[i].quoted && i + 1 < words.size() &&
        (command == Command::kMount
             ? std::find(std::begin(kMountOptions), std::end(kMountOptions),
                         option) != std::end(kMountOptions)
             : std::find(std::begin(kImgmountOptions),
                         std::end(kImgmountOptions),
                         option) != std::end(kImgmountOptions));
    if (!valued) {
      taken.words.push_back(std::move(words[i]));
      continue;
    }
    // Moving i on keeps the value out of taken.words, even where it is stored nowhere, as for
    // -freesize. A repeated -t keeps the last value.
    std::string& value = words[++i].text;
    if (option == "-t") taken.type = std::move(value);
    if (option == "-fs") taken.file_system = std::move(value);
    if (option == "-size") taken.size_given = true;
  }
  return taken;
}

}  // namespace kva2zeb
