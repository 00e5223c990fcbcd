#include "run/line_end_count.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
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

#if defined(__GNUC__) && defined(__x86_64__)
#define KVA2ZEB_X86_64_SCAN 1

// Every x86-64 processor has SSE2.
inline ByteMasks masks_of(const char* p) {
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

// Half the instructions, where the processor has AVX2.
__attribute__((target("avx2"))) inline ByteMasks avx2_masks_of(const char* p) {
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

#else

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

inline ByteMasks masks_of(const char* p) {
  ByteMasks masks{0, 0};
  for (unsigned i = 0; i < 8; ++i) {
    masks.lf |= byte_bits(kLineEnd, p + 8 * i) << (8 * i);
    masks.cr |= byte_bits(kCarriageReturn, p + 8 * i) << (8 * i);
  }
  return masks;
}

#endif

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

// count_line_ends with Masks, which gives the ByteMasks of 64 bytes.
template <ByteMasks (*Masks)(const char*)>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline const char*
count_line_ends_with(const char* begin, const char* end,
                     bool stop_at_empty_line, bool* at_line_start,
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

}  // namespace

const char* portable_count_line_ends(const char* begin, const char* end,
                                     bool stop_at_empty_line,
                                     bool* at_line_start, std::size_t* count) {
  return count_line_ends_with<masks_of>(begin, end, stop_at_empty_line,
                                        at_line_start, count);
}

namespace {

#ifdef KVA2ZEB_X86_64_SCAN

__attribute__((target("avx2,popcnt,bmi"))) const char* avx2_count_line_ends(
    const char* begin, const char* end, bool stop_at_empty_line,
    bool* at_line_start, std::size_t* count) {
  return count_line_ends_with<avx2_masks_of>(begin, end, stop_at_empty_line,
                                             at_line_start, count);
}

#endif

using CountLineEnds = const char* (*)(const char*, const char*, bool, bool*,
                                      std::size_t*);

#ifdef KVA2ZEB_X86_64_SCAN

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

// The fastest way that this processor has, chosen once.
CountLineEnds count_line_ends_here() {
#ifdef KVA2ZEB_X86_64_SCAN
  if (has_avx2()) return avx2_count_line_ends;
#endif
  return portable_count_line_ends;
}

}  // namespace

const char* count_line_ends(const char* begin, const char* end,
                            bool stop_at_empty_line, bool* at_line_start,
                            std::size_t* count) {
  static const CountLineEnds chosen = count_line_ends_here();
  return chosen(begin, end, stop_at_empty_line, at_line_start, count);
}

}  // namespace kva2zeb
