// Counting the lines of DOS text many bytes at a time, for the lines of a
// list that are passed over unread: in vectors where the processor has
// them, chosen when the first long list is read.
#ifndef KVA2ZEB_FORMATS_LINE_END_COUNT_H_
#define KVA2ZEB_FORMATS_LINE_END_COUNT_H_

#include <cstddef>
#include <vector>

namespace kva2zeb {

constexpr char kLineEnd = '\n';
constexpr char kCarriageReturn = '\r';

// Counts line ends in text whose CR bytes are read as if they were not
// there, without taking them out. *at_line_start carries, from one range
// to the next, whether the last byte that is no CR was an LF (or there was
// none). Adds the number of LFs in [begin, end) to *count. With
// stop_at_empty_line it stops at the first LF that ends an empty line and
// returns where it is, not counting it; otherwise, or where there is none,
// it returns end. Uses the fastest way that the processor has.
const char* count_line_ends(const char* begin, const char* end,
                            bool stop_at_empty_line, bool* at_line_start,
                            std::size_t* count);

using CountLineEnds = const char* (*)(const char* begin, const char* end,
                                      bool stop_at_empty_line,
                                      bool* at_line_start, std::size_t* count);

// One way of count_line_ends, all of which give the same results.
struct LineEndCounter {
  const char* name;  // "avx2", "sse2", "neon" or "portable"
  CountLineEnds count;
};

// The ways that this processor has, fastest first; the last is the plain
// loop that every processor has. count_line_ends uses the first.
std::vector<LineEndCounter> line_end_counters_here();

}  // namespace kva2zeb

#endif  // KVA2ZEB_FORMATS_LINE_END_COUNT_H_
