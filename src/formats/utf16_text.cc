/*
 * Tells from a text's first bytes whether it is UTF-16, then hands it out as UTF-8. read takes its
 * input first from the probed bytes after the mark, then from the file; convert joins bytes into
 * units, unit joins surrogates into code points, and put appends their UTF-8 to out_, which read
 * drains into the caller's buffer. A lone byte or high surrogate at the end of one input piece
 * waits in a member for the next, so pieces may be cut anywhere.
 */
#include "formats/utf16_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kva2zeb {

namespace {

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Whether every byte of text at an even (first) or odd position is 0, and
// some byte at the other positions is not, over two units at least: a DOS
// text of a NUL and a line end is none. An odd last byte is left out, as a
// probe may cut a unit.
bool zero_every_other(const std::string& text, std::size_t zero_at) {
  const std::size_t size = text.size() & ~std::size_t{1};
  if (size < 4) return false;
  bool other = false;
  for (std::size_t i = 0; i < size; i += 2) {
    if (text[i + zero_at] != '\0') return false;
    if (text[i + 1 - zero_at] != '\0') other = true;
  }
  return other;
}

}  // namespace

TextForm utf16_form(const std::string& start, std::size_t* mark_size) {
  *mark_size = 0;
  if (start.size() >= 2) {
    if (start[0] == '\xFF' && start[1] == '\xFE') {
      *mark_size = 2;
      return TextForm::kUtf16LittleEndian;
    }
    if (start[0] == '\xFE' && start[1] == '\xFF') {
      *mark_size = 2;
      return TextForm::kUtf16BigEndian;
    }
  }
  // A Latin letter such as E is 45 00 in little-endian order, so its zeros fall at odd positions.
  // Both tests cannot hold at once, as each needs a non-zero byte where the other needs zeros.
  if (zero_every_other(start, 1)) return TextForm::kUtf16LittleEndian;
  if (zero_every_other(start, 0)) return TextForm::kUtf16BigEndian;
  return TextForm::kBytes;
}

Utf16AsUtf8File::Utf16AsUtf8File(InputFile* file, std::string start,
                                 TextForm form, std::size_t mark_size)
    : file_(file),
      start_(std::move(start)),
      start_pos_(std::min(mark_size, start_.size())),
      form_(form) {}

bool Utf16AsUtf8File::read(char* buffer, std::size_t size, std::size_t* got,
                           std::string* err) {
  *got = 0;
  if (size == 0) return true;
  // Loops because a piece may give no output, such as a single byte or a high surrogate, and a
  // *got of 0 would tell the caller that the file had ended.
  while (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
    if (ended_) return true;
    const char* in = in_.data();
    std::size_t n = 0;
    if (start_pos_ < start_.size()) {
      in = start_.data() + start_pos_;
      n = start_.size() - start_pos_;
      start_pos_ = start_.size();
    } else if (form_ == TextForm::kBytes) {
      // Past the probe, bytes go straight to the reader.
      return file_->read(buffer, size, got, err);
    } else if (!file_->read(in_.data(), in_.size(), &n, err)) {
      return false;
    }
    if (form_ == TextForm::kBytes) {
      out_.assign(in, n);
      continue;
    }
    if (n == 0) {
      ended_ = true;
      // The surrogate goes out before the odd byte, which came after it in the text.
      if (high_ != 0) put(std::exchange(high_, 0));
      if (have_odd_byte_) out_ += '\xFF';
      continue;
    }
    convert(in, in + n);
  }
  *got = std::min(size, out_.size() - out_pos_);
  std::memcpy(buffer, out_.data() + out_pos_, *got);
  out_pos_ += *got;
  return true;
}

void Utf16AsUtf8File::convert(const char* begin, const char* end) {
  const bool little = form_ == TextForm::kUtf16LittleEndian;
  for (const char* p = begin; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (!have_odd_byte_) {
      odd_byte_ = byte;
      have_odd_byte_ = true;
      continue;
    }
    have_odd_byte_ = false;
    // In little-endian text the later byte is the high one: 34 D8 gives D834.
    const unsigned first = little ? byte : odd_byte_;
    const unsigned second = little ? odd_byte_ : byte;
    unit(static_cast<char32_t>(first << 8 | second));
  }
}

void Utf16AsUtf8File::unit(char32_t u) {
  if (high_ != 0) {
    if (is_low_surrogate(u)) {
      // D834 DD1E gives 10000 + (34 << 10) + 11E = 1D11E, in hex.
      put(0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00));
      high_ = 0;
      return;
    }
    // The unpaired half goes out alone; u is then handled afresh, as it may be a high surrogate
    // itself.
    put(std::exchange(high_, 0));
  }
  if (is_high_surrogate(u)) {
    high_ = u;
    return;
  }
  put(u);
}

void Utf16AsUtf8File::put(char32_t c) {
  const auto byte = [](char32_t b) { return static_cast<char>(b); };
  if (c < 0x80) {
    out_ += byte(c);
  } else if (c < 0x800) {
    out_ += byte(0xC0 | c >> 6);
    out_ += byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out_ += byte(0xE0 | c >> 12);
    out_ += byte(0x80 | (c >> 6 & 0x3F));
    out_ += byte(0x80 | (c & 0x3F));
  } else {
    out_ += byte(0xF0 | c >> 18);
    out_ += byte(0x80 | (c >> 12 & 0x3F));
    out_ += byte(0x80 | (c >> 6 & 0x3F));
    out_ += byte(0x80 | (c & 0x3F));
  }
}

}  // namespace kva2zeb
