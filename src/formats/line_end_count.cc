#include "formats/line_end_count.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#define KVA2ZEB_X86_64_SCAN 1
#include <cpuid.h>
#include <immintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define KVA2ZEB_NEON_SCAN 1
#include <arm_neon.h>
#endif

#if defined(__GNUC__)
#define KVA2ZEB_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define KVA2ZEB_ALWAYS_INLINE inline
#endif

namespace kva2zeb {

namespace {

// 64 bytes as bit masks: bit i of lf is set where byte i is LF, of cr where
// it is CR.
struct ByteMasks {
  std::uint64_t lf;
  std::uint64_t cr;
};

constexpr std::size_t kBlock = 64;

constexpr std::uint64_t kEachByte = 0x0101010101010101;

// Bit i of the result set where byte i of the eight at p is c.
std::uint64_t byte_bits(char c, const char* p) {
  constexpr std::uint64_t kLow7 = kEachByte * 0x7f;
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const std::uint64_t x = word ^ (kEachByte * static_cast<unsigned char>(c));
  // Bit 7 of each byte of x that is zero, gathered into the top byte.
  const std::uint64_t zeros = ~(((x & kLow7) + kLow7) | x | kLow7);
  return ((zeros >> 7) * 0x0102040810204080) >> 56;
}

inline ByteMasks portable_masks_of(const char* p) {
  ByteMasks masks{0, 0};
  for (unsigned i = 0; i < 8; ++i) {
    masks.lf |= byte_bits(kLineEnd, p + 8 * i) << (8 * i);
    masks.cr |= byte_bits(kCarriageReturn, p + 8 * i) << (8 * i);
  }
  return masks;
}

#if defined(__GNUC__)

inline std::size_t count_bits(std::uint64_t bits) {
  return static_cast<std::size_t>(__builtin_popcountll(bits));
}

inline unsigned lowest_bit(std::uint64_t bits) {
  return static_cast<unsigned>(__builtin_ctzll(bits));
}

#else

inline std::size_t count_bits(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555;
  bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0f;
  return static_cast<std::size_t>((bits * 0x0101010101010101) >> 56);
}

inline unsigned lowest_bit(std::uint64_t bits) {
  unsigned i = 0;
  for (; (bits & 1) == 0; bits >>= 1) ++i;
  return i;
}

#endif

// count_line_ends, exactly, with Masks, which gives the ByteMasks of 64
// bytes.
template <ByteMasks (*Masks)(const char*)>
KVA2ZEB_ALWAYS_INLINE const char* count_line_ends_with(const char* begin,
                                                       const char* end,
                                                       bool stop_at_empty_line,
                                                       bool* at_line_start,
                                                       std::size_t* count) {
  // In locals, which the stores of the loop cannot be taken to change.
  bool line_start = *at_line_start;
  std::size_t n = 0;
  char tail[kBlock];
  for (const char* p = begin; p != end;) {
    const auto left = static_cast<std::size_t>(end - p);
    const char* block = p;
    // CR bytes after the end change nothing.
    if (left < kBlock) {
      std::memset(tail, kCarriageReturn, sizeof tail);
      std::memcpy(tail, p, left);
      block = tail;
    }
    const ByteMasks masks = Masks(block);
    // The bytes just after an LF, or after a run of CRs that follows one:
    // adding 1 at the start of a run of CR bits carries to its end.
    const std::uint64_t after_lf = (masks.lf << 1) | (line_start ? 1 : 0);
    const std::uint64_t carried = masks.cr + (after_lf & masks.cr);
    const bool carried_out = carried < masks.cr;
    const std::uint64_t line_starts = (after_lf | carried) & ~masks.cr;
    const std::uint64_t empty_line_ends = line_starts & masks.lf;
    if (stop_at_empty_line && empty_line_ends != 0) {
      const unsigned at = lowest_bit(empty_line_ends);
      *count += n + count_bits(masks.lf & ((std::uint64_t{1} << at) - 1));
      return p + at;
    }
    n += count_bits(masks.lf);
    line_start = (masks.lf >> 63) != 0 || carried_out;
    p += std::min(left, kBlock);
  }
  *count += n;
  *at_line_start = line_start;
  return end;
}

#if defined(KVA2ZEB_X86_64_SCAN) || defined(KVA2ZEB_NEON_SCAN)

// The vector ways go over the text a chunk at a time, counting its LFs in
// byte lanes and ruling out an empty line in it with a test of each LF's
// two bytes before; only a chunk that the test cannot clear, and the text's
// first block and last bytes, take the exact way. The lanes count at most
// kChunk / 16 LFs each.
constexpr std::size_t kChunk = 256;

// Whether the last byte before p that is no CR is an LF; at_begin where
// there is none after begin.
inline bool line_start_before(const char* begin, const char* p, bool at_begin) {
  while (p != begin && p[-1] == kCarriageReturn) --p;
  return p == begin ? at_begin : p[-1] == kLineEnd;
}

// Each vector way has a ChunkCount: over the kChunk bytes at p, of which
// the two before are text too, it adds their LFs to *n and returns true
// where (or, without stop, as if) no LF among them can end an empty line;
// it returns false, *n as it was, where one may. With y the byte XOR LF, an
// LF (y 0) ends an empty line only after an LF (y 0), or after a CR (y 7)
// that follows an LF or CR: so only where the y of the LF and of the byte
// before are both 0, or those of the three bytes are all below 8, which a
// tab or another control byte may also be.
using ChunkCount = bool (*)(const char* p, bool stop, std::size_t* n);

// count_line_ends with Chunks, Exact where their test does not clear the
// text.
template <ChunkCount Chunks, CountLineEnds Exact>
KVA2ZEB_ALWAYS_INLINE const char* count_line_ends_in_chunks(
    const char* begin, const char* end, bool stop_at_empty_line,
    bool* at_line_start, std::size_t* count) {
  if (static_cast<std::size_t>(end - begin) < kBlock + kChunk) {
    return Exact(begin, end, stop_at_empty_line, at_line_start, count);
  }
  bool line_start = *at_line_start;
  std::size_t n = 0;
  // Where Exact ended [from, to) short of to, at an empty line.
  const auto stopped = [&](const char* from, const char* to) {
    const char* at = Exact(from, to, stop_at_empty_line, &line_start, &n);
    return at != to ? at : nullptr;
  };
  // The first block the exact way, so that every chunk has two bytes before.
  const char* p = begin + kBlock;
  if (const char* at = stopped(begin, p)) {
    *count += n;
    return at;
  }
  // Whether line_start holds at p, which the chunks that pass do not keep.
  bool known = true;
  for (; static_cast<std::size_t>(end - p) >= kChunk; p += kChunk) {
    const bool passed =
        stop_at_empty_line ? Chunks(p, true, &n) : Chunks(p, false, &n);
    if (!passed) {
      if (!known) line_start = line_start_before(begin, p, *at_line_start);
      if (const char* at = stopped(p, p + kChunk)) {
        *count += n;
        return at;
      }
    }
    known = !passed;
  }
  if (!known) line_start = line_start_before(begin, p, *at_line_start);
  const char* at = stopped(p, end);
  *count += n;
  if (at != nullptr) return at;
  *at_line_start = line_start;
  return end;
}

#endif

#ifdef KVA2ZEB_X86_64_SCAN

// Every x86-64 processor has SSE2.
inline ByteMasks sse2_masks_of(const char* p) {
  const __m128i lf = _mm_set1_epi8(kLineEnd);
  const __m128i cr = _mm_set1_epi8(kCarriageReturn);
  ByteMasks masks{0, 0};
  for (unsigned i = 0; i < 4; ++i) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    masks.lf |= std::uint64_t{static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))}
                << (16 * i);
    masks.cr |= std::uint64_t{static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)))}
                << (16 * i);
  }
  return masks;
}

inline bool sse2_count_chunk(const char* p, bool stop, std::size_t* n) {
  const __m128i lf = _mm_set1_epi8(kLineEnd);
  const __m128i zero = _mm_setzero_si128();
  const __m128i high = _mm_set1_epi8(static_cast<char>(0xf8));
  __m128i lfs = zero;
  __m128i least = _mm_set1_epi8(static_cast<char>(0xff));
  const auto y_at = [&](const char* at) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                         lf);
  };
  for (std::size_t i = 0; i < kChunk; i += 16) {
    const __m128i y0 = y_at(p + i);
    lfs = _mm_sub_epi8(lfs, _mm_cmpeq_epi8(y0, zero));
    if (stop) {
      const __m128i near = _mm_or_si128(y0, y_at(p + i - 1));
      const __m128i far = _mm_or_si128(near, y_at(p + i - 2));
      least = _mm_min_epu8(least, _mm_min_epu8(near, _mm_and_si128(far, high)));
    }
  }
  if (stop && _mm_movemask_epi8(_mm_cmpeq_epi8(least, zero)) != 0) {
    return false;
  }
  const __m128i sums = _mm_sad_epu8(lfs, zero);
  *n += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
        static_cast<std::size_t>(
            _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  return true;
}

const char* sse2_exact_count_line_ends(const char* begin, const char* end,
                                       bool stop_at_empty_line,
                                       bool* at_line_start,
                                       std::size_t* count) {
  return count_line_ends_with<sse2_masks_of>(begin, end, stop_at_empty_line,
                                             at_line_start, count);
}

const char* sse2_count_line_ends(const char* begin, const char* end,
                                 bool stop_at_empty_line, bool* at_line_start,
                                 std::size_t* count) {
  return count_line_ends_in_chunks<sse2_count_chunk,
                                   sse2_exact_count_line_ends>(
      begin, end, stop_at_empty_line, at_line_start, count);
}

#define KVA2ZEB_AVX2 __attribute__((target("avx2,popcnt,bmi")))

KVA2ZEB_AVX2 inline ByteMasks avx2_masks_of(const char* p) {
  const __m256i lf = _mm256_set1_epi8(kLineEnd);
  const __m256i cr = _mm256_set1_epi8(kCarriageReturn);
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const auto bits = [](int mask) {
    return std::uint64_t{static_cast<unsigned>(mask)};
  };
  return ByteMasks{
      bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf))) |
          bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf))) << 32,
      bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, cr))) |
          bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, cr))) << 32};
}

KVA2ZEB_AVX2 inline bool avx2_count_chunk(const char* p, bool stop,
                                          std::size_t* n) {
  const __m256i lf = _mm256_set1_epi8(kLineEnd);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i high = _mm256_set1_epi8(static_cast<char>(0xf8));
  __m256i lfs = zero;
  __m256i least = _mm256_set1_epi8(static_cast<char>(0xff));
  for (std::size_t i = 0; i < kChunk; i += 32) {
    const __m256i y0 = _mm256_xor_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), lf);
    lfs = _mm256_sub_epi8(lfs, _mm256_cmpeq_epi8(y0, zero));
    if (stop) {
      const __m256i y1 = _mm256_xor_si256(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i - 1)), lf);
      const __m256i y2 = _mm256_xor_si256(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i - 2)), lf);
      const __m256i near = _mm256_or_si256(y0, y1);
      const __m256i far = _mm256_or_si256(near, y2);
      least = _mm256_min_epu8(
          least, _mm256_min_epu8(near, _mm256_and_si256(far, high)));
    }
  }
  if (stop && _mm256_movemask_epi8(_mm256_cmpeq_epi8(least, zero)) != 0) {
    return false;
  }
  const __m256i sums = _mm256_sad_epu8(lfs, zero);
  const __m128i pairs = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                      _mm256_extracti128_si256(sums, 1));
  *n += static_cast<std::size_t>(_mm_cvtsi128_si64(pairs)) +
        static_cast<std::size_t>(
            _mm_cvtsi128_si64(_mm_unpackhi_epi64(pairs, pairs)));
  return true;
}

KVA2ZEB_AVX2 const char* avx2_exact_count_line_ends(const char* begin,
                                                    const char* end,
                                                    bool stop_at_empty_line,
                                                    bool* at_line_start,
                                                    std::size_t* count) {
  return count_line_ends_with<avx2_masks_of>(begin, end, stop_at_empty_line,
                                             at_line_start, count);
}

KVA2ZEB_AVX2 const char* avx2_count_line_ends(const char* begin,
                                              const char* end,
                                              bool stop_at_empty_line,
                                              bool* at_line_start,
                                              std::size_t* count) {
  return count_line_ends_in_chunks<avx2_count_chunk,
                                   avx2_exact_count_line_ends>(
      begin, end, stop_at_empty_line, at_line_start, count);
}

// Whether the processor has AVX2, POPCNT and BMI1 and the system saves the
// AVX registers. Asked only when a list is long: every question costs, and
// in a virtual machine it costs much.
bool has_avx2() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_POPCNT) == 0 ||
      (ecx & bit_OSXSAVE) == 0) {
    return false;
  }
  unsigned xcr0_low, xcr0_high;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  constexpr unsigned kSavesSseAndAvx = 0x6;
  if ((xcr0_low & kSavesSseAndAvx) != kSavesSseAndAvx) return false;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) &&
         (ebx & bit_AVX2) != 0 && (ebx & bit_BMI) != 0;
}

#endif

#ifdef KVA2ZEB_NEON_SCAN

// Every arm64 processor has NEON.
inline bool neon_count_chunk(const char* p, bool stop, std::size_t* n) {
  const uint8x16_t lf = vdupq_n_u8(kLineEnd);
  const uint8x16_t high = vdupq_n_u8(0xf8);
  uint8x16_t lfs = vdupq_n_u8(0);
  uint8x16_t least = vdupq_n_u8(0xff);
  const auto y_at = [&](const char* at) {
    return veorq_u8(vld1q_u8(reinterpret_cast<const std::uint8_t*>(at)), lf);
  };
  for (std::size_t i = 0; i < kChunk; i += 16) {
    const uint8x16_t y0 = y_at(p + i);
    lfs = vsubq_u8(lfs, vceqzq_u8(y0));
    if (stop) {
      const uint8x16_t near = vorrq_u8(y0, y_at(p + i - 1));
      const uint8x16_t far = vorrq_u8(near, y_at(p + i - 2));
      least = vminq_u8(least, vminq_u8(near, vandq_u8(far, high)));
    }
  }
  if (stop && vminvq_u8(least) == 0) return false;
  *n += vaddlvq_u8(lfs);
  return true;
}

// The chunks that the test does not clear are rare: the plain loop's masks
// serve them.
const char* neon_exact_count_line_ends(const char* begin, const char* end,
                                       bool stop_at_empty_line,
                                       bool* at_line_start,
                                       std::size_t* count) {
  return count_line_ends_with<portable_masks_of>(begin, end, stop_at_empty_line,
                                                 at_line_start, count);
}

const char* neon_count_line_ends(const char* begin, const char* end,
                                 bool stop_at_empty_line, bool* at_line_start,
                                 std::size_t* count) {
  return count_line_ends_in_chunks<neon_count_chunk,
                                   neon_exact_count_line_ends>(
      begin, end, stop_at_empty_line, at_line_start, count);
}

#endif

const char* portable_count_line_ends(const char* begin, const char* end,
                                     bool stop_at_empty_line,
                                     bool* at_line_start, std::size_t* count) {
  return count_line_ends_with<portable_masks_of>(begin, end, stop_at_empty_line,
                                                 at_line_start, count);
}

}  // namespace

std::vector<LineEndCounter> line_end_counters_here() {
  std::vector<LineEndCounter> ways;
#ifdef KVA2ZEB_X86_64_SCAN
  if (has_avx2()) ways.push_back({"avx2", avx2_count_line_ends});
  ways.push_back({"sse2", sse2_count_line_ends});
#endif
#ifdef KVA2ZEB_NEON_SCAN
  ways.push_back({"neon", neon_count_line_ends});
#endif
  ways.push_back({"portable", portable_count_line_ends});
  return ways;
}

const char* count_line_ends(const char* begin, const char* end,
                            bool stop_at_empty_line, bool* at_line_start,
                            std::size_t* count) {
  // Chosen once, and only when a list is long.
  static const CountLineEnds chosen = line_end_counters_here().front().count;
  return chosen(begin, end, stop_at_empty_line, at_line_start, count);
}

}  // namespace kva2zeb
