// UTF-8 taken apart one byte at a time, so that a text that comes in pieces
// of any size is read as one whose bytes are all at hand.
#ifndef KVA2ZEB_DOS_UTF8_DECODER_H_
#define KVA2ZEB_DOS_UTF8_DECODER_H_

namespace kva2zeb {

// Inline, as a list's every byte above 0x7F passes through it.
class Utf8Decoder {
 public:
  enum class Step {
    kPartial,  // the byte begins or continues a character not yet whole
    kWhole,    // the byte ends a well-formed character, character()
    // The bytes since the last character, this one among them, make none:
    // a byte that begins no character, an overlong form, a surrogate's, or
    // one past U+10FFFF.
    kMalformed,
    // The byte cannot continue the character begun before it, which is
    // then none; the byte itself is not taken, so it is handed in again.
    kCutShort,
  };

  Step take(unsigned char byte) {
    if (expected_ == 0) {
      if (byte < 0x80) {
        character_ = byte;
        return Step::kWhole;
      }
      expected_ = byte >= 0xC2 && byte <= 0xDF   ? 2
                  : byte >= 0xE0 && byte <= 0xEF ? 3
                  : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                 : 0;
      if (expected_ == 0) return Step::kMalformed;
      character_ = byte & (0x7Fu >> expected_);
      taken_ = 1;
      return Step::kPartial;
    }
    if ((byte & 0xC0) != 0x80) {
      expected_ = 0;
      return Step::kCutShort;
    }
    character_ = (character_ << 6) | (byte & 0x3Fu);
    if (++taken_ < expected_) return Step::kPartial;
    const unsigned size = expected_;
    expected_ = 0;
    const bool overlong = (size == 3 && character_ < 0x800) ||
                          (size == 4 && character_ < 0x10000);
    if (overlong || (character_ >= 0xD800 && character_ <= 0xDFFF) ||
        character_ > 0x10FFFF) {
      return Step::kMalformed;
    }
    return Step::kWhole;
  }

  // The character that the last kWhole ended.
  char32_t character() const { return character_; }

  // Whether a character has been begun and not ended.
  bool pending() const { return expected_ != 0; }

  // Forgets a character begun, as where a line ends inside it.
  void reset() { expected_ = 0; }

 private:
  char32_t character_ = 0;
  unsigned expected_ = 0;  // the pending character's bytes; 0 for none
  unsigned taken_ = 0;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_DOS_UTF8_DECODER_H_
