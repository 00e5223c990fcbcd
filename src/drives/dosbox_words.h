// How DOSBox's shell and its mount programs split a line into words: the
// command, its arguments, and the options that take a value.
#ifndef KVA2ZEB_DRIVES_DOSBOX_WORDS_H_
#define KVA2ZEB_DRIVES_DOSBOX_WORDS_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kva2zeb {

// Text in small ASCII letters, as DOSBox compares commands and option
// names.
std::string ascii_lower(std::string_view text);

struct Word {
  std::string text;
  bool quoted = false;
};

// The words of a command's arguments as DOSBox's shell and programs split
// them: spaces separate, not tabs; a double quote that begins a word runs to
// the next one (or to the end), and one inside a word is part of it; a
// redirection (<, >, >>) and its file are no words of the command, and |
// ends the command.
std::vector<Word> split_words(std::string_view arguments);

enum class Command { kOther, kMount, kImgmount };

// The command that a line's first word runs: DOSBox's mount and imgmount
// are the programs MOUNT.COM and IMGMOUNT.COM on drive Z:, which its PATH
// holds.
Command command_of(std::string_view word);

// A line's first word and the rest, which begins with the blank after it:
// the shell ends a command's name at a space or a tab, and a tab there
// begins the first word of the arguments.
std::pair<std::string_view, std::string_view> split_command(
    std::string_view line);

// The words of a mount or imgmount line after its options that take a
// value have been taken out, and those values. Option names are read in any
// case, their values as written; an option that ends the line has no value
// and stays a word, as does any other option.
struct MountWords {
  std::vector<Word> words;
  std::string type;         // -t
  std::string file_system;  // -fs, of imgmount
  bool unmount = false;     // -u, first
  bool size_given = false;  // -size, which gives the geometry
};

MountWords take_options(std::vector<Word> words, Command command);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DRIVES_DOSBOX_WORDS_H_
