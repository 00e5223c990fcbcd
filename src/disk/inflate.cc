// A table-driven deflate decoder: each Huffman code has a lookup table of
// its first kFastBits bits, which decodes most symbols in one step; the
// rarer longer codes are decoded from the canonical counts. All of it lives
// on the stack or in out; nothing recurses.
#include "disk/inflate.h"

#include <cstring>

namespace kva2zeb {
namespace {

constexpr int kMaxBits = 15;
constexpr int kFastBits = 10;
constexpr int kMaxLengthSymbols = 288;   // 286 and 287 have codes, no meaning
constexpr int kMaxDistanceSymbols = 32;  // so have 30 and 31
constexpr int kCodeLengthSymbols = 19;
constexpr std::size_t kMaxWindow = 32768;

constexpr std::uint16_t kLengthBase[29] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                           1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                           4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {
    1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {
    0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the code-length code's lengths.
constexpr std::uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The bits of the input, least significant first, as deflate packs them.
class BitReader {
 public:
  BitReader(const std::uint8_t* in, std::size_t size) : in_(in), size_(size) {}

  // Tops the buffer up to at least 57 bits where the input has them, enough
  // for a length and a distance with their extra bits.
  void refill() {
    while (count_ <= 56 && pos_ < size_) {
      bits_ |= std::uint64_t{in_[pos_++]} << count_;
      count_ += 8;
    }
  }
  int available() const { return count_; }
  std::uint64_t peek() const { return bits_; }
  void drop(int n) {
    bits_ >>= n;
    count_ -= n;
  }
  // False where the input ends first.
  bool take(int n, std::uint32_t* value) {
    if (count_ < n) refill();
    if (count_ < n) return false;
    *value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    drop(n);
    return true;
  }
  // Drops the bits up to the next byte and gives the whole bytes still
  // buffered back to the input, so that bytes are read straight from it.
  void align_to_byte() {
    drop(count_ % 8);
    pos_ -= static_cast<std::size_t>(count_ / 8);
    bits_ = 0;
    count_ = 0;
  }
  // Once aligned: the input's bytes from here.
  const std::uint8_t* bytes() const { return in_ + pos_; }
  std::size_t bytes_left() const { return size_ - pos_; }
  void skip_bytes(std::size_t n) { pos_ += n; }

 private:
  const std::uint8_t* in_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::uint64_t bits_ = 0;
  int count_ = 0;
};

// A canonical Huffman code.
struct Huffman {
  // By the next kFastBits input bits: (symbol << 4) | code length, or 0
  // where the code is longer or the bits start no code.
  std::uint16_t fast[1 << kFastBits];
  std::uint16_t count[kMaxBits + 1];  // codes of each length
  int longest;  // the longest code's length; 0 where there are none
  std::uint16_t symbols[kMaxLengthSymbols];  // in code order
};

enum class Built { kComplete, kSingle, kEmpty, kOverSubscribed, kIncomplete };

// Builds h from the code length of each of n symbols (0: no code). A code
// that leaves bit patterns unused is kSingle when it is one code of one
// bit, which RFC 1951 allows for distances and which encoders also write
// for literals; any other such code is kIncomplete.
Built build(const std::uint8_t* lengths, int n, Huffman* h) {
  std::memset(h->count, 0, sizeof h->count);
  for (int s = 0; s < n; ++s) ++h->count[lengths[s]];
  const int used = n - h->count[0];
  h->count[0] = 0;
  h->longest = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    if (h->count[len] != 0) h->longest = len;
  }
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left = (left << 1) - h->count[len];
    if (left < 0) return Built::kOverSubscribed;
  }
  std::uint16_t offset[kMaxBits + 2];
  std::uint32_t next_code[kMaxBits + 1];
  offset[1] = 0;
  std::uint32_t code = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    offset[len + 1] = static_cast<std::uint16_t>(offset[len] + h->count[len]);
    next_code[len] = code;
    code = (code + h->count[len]) << 1;
  }
  std::memset(h->fast, 0, sizeof h->fast);
  for (int s = 0; s < n; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    h->symbols[offset[len]++] = static_cast<std::uint16_t>(s);
    if (len > kFastBits) continue;
    // The code goes most significant bit first, so the table is indexed
    // by its bits reversed.
    const std::uint32_t c = next_code[len]++;
    std::uint32_t reversed = 0;
    for (int i = 0; i < len; ++i) reversed |= ((c >> i) & 1u) << (len - 1 - i);
    const auto entry = static_cast<std::uint16_t>((s << 4) | len);
    for (std::uint32_t i = reversed; i < (1u << kFastBits); i += 1u << len) {
      h->fast[i] = entry;
    }
  }
  if (used == 0) return Built::kEmpty;
  if (left == 0) return Built::kComplete;
  return used == 1 && h->count[1] == 1 ? Built::kSingle : Built::kIncomplete;
}

enum class Decoded { kSymbol, kCut, kNoCode };

// The next symbol of h, from the fast table where it holds the code, else
// by walking the canonical counts one bit at a time.
Decoded decode(BitReader* bits, const Huffman& h, int* symbol) {
  bits->refill();
  const std::uint64_t peek = bits->peek();
  const int available = bits->available();
  const std::uint16_t entry = h.fast[peek & ((1u << kFastBits) - 1)];
  if (entry != 0 && (entry & 15) <= available) {
    bits->drop(entry & 15);
    *symbol = entry >> 4;
    return Decoded::kSymbol;
  }
  int code = 0;
  int first = 0;
  int index = 0;
  // Past the longest code, more input makes no code of bits that made none.
  for (int len = 1; len <= h.longest; ++len) {
    if (len > available) return Decoded::kCut;
    code |= static_cast<int>((peek >> (len - 1)) & 1u);
    const int count = h.count[len];
    if (code - first < count) {
      bits->drop(len);
      *symbol = h.symbols[index + code - first];
      return Decoded::kSymbol;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return Decoded::kNoCode;
}

struct Tables {
  Huffman lengths;
  Huffman distances;
};

const Tables& fixed_tables() {
  static const Tables tables = [] {
    Tables t;
    std::uint8_t lengths[kMaxLengthSymbols];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    build(lengths, kMaxLengthSymbols, &t.lengths);
    std::memset(lengths, 5, kMaxDistanceSymbols);
    build(lengths, kMaxDistanceSymbols, &t.distances);
    return t;
  }();
  return tables;
}

class Inflater {
 public:
  Inflater(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
           std::size_t out_size)
      : bits_(in, in_size), out_(out), out_size_(out_size) {}

  // Decodes blocks up to the final one; then bits_ stands aligned behind it.
  bool run(std::string* why) {
    for (;;) {
      std::uint32_t header;
      if (!bits_.take(3, &header)) return cut(why);
      bool done;
      switch (header >> 1) {
        case 0:
          done = stored(why);
          break;
        case 1:
          done = codes(fixed_tables(), why);
          break;
        case 2:
          done = dynamic(why);
          break;
        default:
          *why = "a block has the reserved type 3";
          return false;
      }
      if (!done) return false;
      if (header & 1) {
        bits_.align_to_byte();
        return true;
      }
    }
  }

  std::size_t written() const { return pos_; }
  BitReader* bits() { return &bits_; }

 private:
  static bool cut(std::string* why) {
    *why = "the deflate data is cut short";
    return false;
  }
  bool overflow(std::string* why) const {
    *why =
        "the data decodes to more than " + std::to_string(out_size_) + " bytes";
    return false;
  }

  bool stored(std::string* why) {
    bits_.align_to_byte();
    if (bits_.bytes_left() < 4) return cut(why);
    const std::uint8_t* p = bits_.bytes();
    const unsigned len = p[0] | (unsigned{p[1]} << 8);
    const unsigned complement = p[2] | (unsigned{p[3]} << 8);
    if ((len ^ 0xFFFFu) != complement) {
      *why = "a stored block's length does not match its complement";
      return false;
    }
    bits_.skip_bytes(4);
    if (bits_.bytes_left() < len) return cut(why);
    if (len > out_size_ - pos_) return overflow(why);
    std::memcpy(out_ + pos_, bits_.bytes(), len);
    pos_ += len;
    bits_.skip_bytes(len);
    return true;
  }

  bool dynamic(std::string* why) {
    std::uint32_t hlit, hdist, hclen;
    if (!bits_.take(5, &hlit) || !bits_.take(5, &hdist) ||
        !bits_.take(4, &hclen)) {
      return cut(why);
    }
    const int length_count = static_cast<int>(hlit) + 257;
    const int distance_count = static_cast<int>(hdist) + 1;
    if (length_count > 286 || distance_count > 30) {
      *why = "a block gives more than 286 length or 30 distance codes";
      return false;
    }
    std::uint8_t lengths[kMaxLengthSymbols + kMaxDistanceSymbols] = {};
    for (std::uint32_t i = 0; i < hclen + 4; ++i) {
      std::uint32_t len;
      if (!bits_.take(3, &len)) return cut(why);
      lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(len);
    }
    Huffman code_lengths;
    if (build(lengths, kCodeLengthSymbols, &code_lengths) != Built::kComplete) {
      return bad_code("code-length", why);
    }
    // The lengths of both codes form one sequence; a repeat may run from
    // the one into the other.
    const int total = length_count + distance_count;
    int n = 0;
    while (n < total) {
      int symbol;
      if (!symbol_of(code_lengths, &symbol, why)) return false;
      if (symbol < 16) {
        lengths[n++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t repeated = 0;
      std::uint32_t times;
      bool ok;
      if (symbol == 16) {
        if (n == 0) {
          *why = "a repeat comes before the first code length";
          return false;
        }
        repeated = lengths[n - 1];
        ok = bits_.take(2, &times);
        times += 3;
      } else if (symbol == 17) {
        ok = bits_.take(3, &times);
        times += 3;
      } else {
        ok = bits_.take(7, &times);
        times += 11;
      }
      if (!ok) return cut(why);
      if (times > static_cast<std::uint32_t>(total - n)) {
        *why = "a repeat runs past the last code length";
        return false;
      }
      while (times-- > 0) lengths[n++] = repeated;
    }
    if (lengths[256] == 0) {
      *why = "a block has no end-of-block code";
      return false;
    }
    Tables tables;
    const Built literal = build(lengths, length_count, &tables.lengths);
    if (literal != Built::kComplete && literal != Built::kSingle) {
      return bad_code("literal/length", why);
    }
    // No distance codes at all is a block of literals only.
    const Built distance =
        build(lengths + length_count, distance_count, &tables.distances);
    if (distance == Built::kOverSubscribed || distance == Built::kIncomplete) {
      return bad_code("distance", why);
    }
    return codes(tables, why);
  }

  bool bad_code(const char* which, std::string* why) {
    *why = std::string("a block's ") + which + " code lengths make no code";
    return false;
  }

  bool symbol_of(const Huffman& h, int* symbol, std::string* why) {
    switch (decode(&bits_, h, symbol)) {
      case Decoded::kSymbol:
        return true;
      case Decoded::kCut:
        return cut(why);
      case Decoded::kNoCode:
        break;
    }
    *why = "a block holds a bit pattern that is no code";
    return false;
  }

  // The literals and matches of a Huffman-coded block, up to its end code.
  bool codes(const Tables& tables, std::string* why) {
    for (;;) {
      int symbol;
      if (!symbol_of(tables.lengths, &symbol, why)) return false;
      if (symbol < 256) {
        if (pos_ == out_size_) return overflow(why);
        out_[pos_++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      if (symbol == 256) return true;
      symbol -= 257;
      if (symbol >= 29) {
        *why = "a block uses length code 286 or 287";
        return false;
      }
      std::uint32_t extra;
      if (!bits_.take(kLengthExtra[symbol], &extra)) return cut(why);
      const std::size_t length = kLengthBase[symbol] + extra;
      int code;
      if (!symbol_of(tables.distances, &code, why)) return false;
      if (code >= 30) {
        *why = "a block uses distance code 30 or 31";
        return false;
      }
      if (!bits_.take(kDistanceExtra[code], &extra)) return cut(why);
      const std::size_t distance = kDistanceBase[code] + extra;
      if (distance > pos_) {
        *why = "a distance reaches before the start";
        return false;
      }
      if (length > out_size_ - pos_) return overflow(why);
      std::uint8_t* to = out_ + pos_;
      const std::uint8_t* from = to - distance;
      if (distance >= length) {
        std::memcpy(to, from, length);
      } else {
        // Overlapping: each byte may be one this match has just written.
        for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
      }
      pos_ += length;
    }
  }

  BitReader bits_;
  std::uint8_t* out_;
  std::size_t out_size_;
  std::size_t pos_ = 0;
};

std::uint32_t adler32(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint32_t kBase = 65521;
  // 5552 bytes is the most that keeps s2 within 32 bits between reductions.
  constexpr std::size_t kRun = 5552;
  std::uint32_t s1 = 1;
  std::uint32_t s2 = 0;
  while (size > 0) {
    const std::size_t run = size < kRun ? size : kRun;
    for (std::size_t i = 0; i < run; ++i) {
      s1 += data[i];
      s2 += s1;
    }
    s1 %= kBase;
    s2 %= kBase;
    data += run;
    size -= run;
  }
  return (s2 << 16) | s1;
}

}  // namespace

bool inflate_raw(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                 std::size_t out_size, std::size_t* written, std::string* why) {
  Inflater inflater(in, in_size, out, out_size);
  const bool ok = inflater.run(why);
  *written = inflater.written();
  return ok;
}

bool inflate_zlib(const std::uint8_t* in, std::size_t in_size,
                  std::uint8_t* out, std::size_t out_size, std::size_t* written,
                  std::string* why) {
  *written = 0;
  if (in_size < 2) {
    *why = "the zlib header is cut short";
    return false;
  }
  const unsigned cmf = in[0];
  const unsigned flg = in[1];
  if ((cmf * 256 + flg) % 31 != 0) {
    *why = "the zlib header's check bits do not match";
    return false;
  }
  if ((cmf & 15) != 8) {
    *why = "the zlib stream uses method " + std::to_string(cmf & 15) +
           ", not deflate (8)";
    return false;
  }
  if ((std::size_t{1} << ((cmf >> 4) + 8)) > kMaxWindow) {
    *why = "the zlib stream's window is larger than 32 KiB";
    return false;
  }
  if (flg & 0x20) {
    *why = "the zlib stream needs a preset dictionary";
    return false;
  }
  Inflater inflater(in + 2, in_size - 2, out, out_size);
  const bool ok = inflater.run(why);
  *written = inflater.written();
  if (!ok) return false;
  BitReader* bits = inflater.bits();
  if (bits->bytes_left() < 4) {
    *why = "the zlib stream's Adler-32 is cut short";
    return false;
  }
  const std::uint8_t* p = bits->bytes();
  const std::uint32_t stored = (std::uint32_t{p[0]} << 24) |
                               (std::uint32_t{p[1]} << 16) |
                               (std::uint32_t{p[2]} << 8) | p[3];
  if (stored != adler32(out, *written)) {
    *why = "the zlib stream's Adler-32 does not match its data";
    return false;
  }
  return true;
}

}  // namespace kva2zeb
