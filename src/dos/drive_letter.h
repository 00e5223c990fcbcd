// A DOS drive, A: to Z:, by its letter, its place among the drives and its
// text.
#ifndef KVA2ZEB_DOS_DRIVE_LETTER_H_
#define KVA2ZEB_DOS_DRIVE_LETTER_H_

#include <cstddef>
#include <string>

namespace kva2zeb {

class DriveLetter {
 public:
  // The drives, A: to Z:.
  static constexpr std::size_t kCount = 26;

  // The drive of a capital letter, 'A' to 'Z'.
  constexpr explicit DriveLetter(char capital) : letter_(capital) {}

  // The drive at index, below kCount: A: is 0.
  static constexpr DriveLetter at(std::size_t index) {
    return DriveLetter(static_cast<char>('A' + index));
  }

  // The drive of a letter in either case; false, *drive as it was, for any
  // other byte.
  static bool of_letter(char letter, DriveLetter* drive) {
    const char capital = letter >= 'a' && letter <= 'z'
                             ? static_cast<char>(letter - 'a' + 'A')
                             : letter;
    if (capital < 'A' || capital > 'Z') return false;
    *drive = DriveLetter(capital);
    return true;
  }

  constexpr char letter() const { return letter_; }
  constexpr std::size_t index() const {
    return static_cast<std::size_t>(letter_ - 'A');
  }
  // "C:"
  std::string text() const { return std::string{letter_, ':'}; }

 private:
  char letter_;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_DOS_DRIVE_LETTER_H_
