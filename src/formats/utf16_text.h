// A list saved as UTF-16, as Notepad's "Unicode" and Windows PowerShell 5.1's
// > write it, read as the UTF-8 that the list reader already takes.
#ifndef KVA2ZEB_FORMATS_UTF16_TEXT_H_
#define KVA2ZEB_FORMATS_UTF16_TEXT_H_

#include <array>
#include <cstddef>
#include <string>

#include "host/file_system.h"

namespace kva2zeb {

// How many of a text's first bytes utf16_form looks at.
constexpr std::size_t kUtf16Probe = 512;

enum class TextForm { kBytes, kUtf16LittleEndian, kUtf16BigEndian };

// The form that a text's first bytes show: UTF-16 where they begin with its
// mark (FF FE, FE FF; *mark_size is then 2), or, without one, where every
// other byte of two units or more is 0 and some other byte is not; bytes
// otherwise.
TextForm utf16_form(const std::string& start, std::size_t* mark_size);

// A file read from its start, whose first bytes were read already into
// start, with the mark of UTF-16 text left out: in UTF-8 where form is
// UTF-16, as it stands otherwise. It converts a few kilobytes at a time.
// A surrogate without its other half becomes its three bytes (ED A0 80 for
// D800), and an odd byte at the end 0xFF, neither of which is UTF-8, so that
// the UTF-8 reader refuses the text where it stands.
class Utf16AsUtf8File : public InputFile {
 public:
  Utf16AsUtf8File(InputFile* file, std::string start, TextForm form,
                  std::size_t mark_size);

  bool read(char* buffer, std::size_t size, std::size_t* got,
            std::string* err) override;

 private:
  // Converts the next bytes of UTF-16 into out_.
  void convert(const char* begin, const char* end);
  void unit(char32_t u);
  void put(char32_t c);

  InputFile* file_;
  std::string start_;
  std::size_t start_pos_;
  const TextForm form_;
  bool ended_ = false;
  bool have_odd_byte_ = false;  // the first byte of a unit not yet whole
  unsigned char odd_byte_ = 0;
  char32_t high_ = 0;  // a high surrogate that waits for its low one
  std::array<char, 4096> in_;
  std::string out_;  // UTF-8 not yet handed out
  std::size_t out_pos_ = 0;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_FORMATS_UTF16_TEXT_H_
