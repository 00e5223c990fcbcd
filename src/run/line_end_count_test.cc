#include "run/line_end_count.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// What count_line_ends gives, a byte at a time.
struct Counted {
  std::size_t stopped_at;  // the offset returned
  std::size_t count;
  bool at_line_start;
};

Counted plain_count(const std::string& text, bool stop_at_empty_line,
                    bool at_line_start) {
  Counted counted{text.size(), 0, at_line_start};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kCarriageReturn) continue;
    if (text[i] == kLineEnd) {
      if (stop_at_empty_line && counted.at_line_start) {
        counted.stopped_at = i;
        return counted;
      }
      ++counted.count;
    }
    counted.at_line_start = text[i] == kLineEnd;
  }
  return counted;
}

using CountLineEnds = const char* (*)(const char*, const char*, bool, bool*,
                                      std::size_t*);

Counted count_with(CountLineEnds count_line_ends, const std::string& text,
                   bool stop_at_empty_line, bool at_line_start) {
  // Bytes past the end that would end lines, which must not be read.
  const std::string padded = text + "\n\n\r\n";
  Counted counted{0, 0, at_line_start};
  const char* stop = count_line_ends(padded.data(), padded.data() + text.size(),
                                     stop_at_empty_line, &counted.at_line_start,
                                     &counted.count);
  counted.stopped_at = static_cast<std::size_t>(stop - padded.data());
  return counted;
}

struct EdgeCase {
  const char* label;
  // The bytes put at the start and at the end of the text, and on both
  // sides of each 16-, 32-, 64- and 128-byte edge it reaches.
  std::string edge;
};

class LineEndCountTest : public testing::TestWithParam<EdgeCase> {};

// Each way agrees with the plain loop at every length around the widths
// that the processors' ways read at a time.
TEST_P(LineEndCountTest, AgreesWithAPlainLoopAtBlockEdges) {
  const std::string& edge = GetParam().edge;
  for (std::size_t length : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u,
                             65u, 127u, 128u, 129u, 191u, 192u, 193u}) {
    std::string text(length, 'a');
    for (std::size_t i = 0; i < length; ++i) {
      if (i % 7 == 3) text[i] = ' ';
    }
    const auto put = [&](std::size_t at) {
      for (std::size_t i = 0; i < edge.size() && at + i < length; ++i) {
        text[at + i] = edge[i];
      }
    };
    put(0);
    if (length >= edge.size()) put(length - edge.size());
    for (std::size_t width : {16u, 32u, 64u, 128u}) {
      if (width >= edge.size()) put(width - edge.size());
      put(width);
    }
    for (bool stop : {false, true}) {
      for (bool line_start : {false, true}) {
        const Counted want = plain_count(text, stop, line_start);
        for (CountLineEnds way : {count_line_ends, portable_count_line_ends}) {
          const Counted got = count_with(way, text, stop, line_start);
          SCOPED_TRACE(testing::Message()
                       << "length " << length << ", stop " << stop
                       << ", line start " << line_start);
          EXPECT_EQ(got.stopped_at, want.stopped_at);
          EXPECT_EQ(got.count, want.count);
          // Where it stops, what follows is not told.
          if (want.stopped_at == length) {
            EXPECT_EQ(got.at_line_start, want.at_line_start);
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, LineEndCountTest,
    testing::Values(EdgeCase{"text_only", ""}, EdgeCase{"lf", "\n"},
                    EdgeCase{"cr", "\r"}, EdgeCase{"crlf", "\r\n"},
                    EdgeCase{"lf_cr_lf", "\n\r\n"},
                    EdgeCase{"crs_after_lf", "\n\r\r\r"},
                    EdgeCase{"nul", std::string("\0\n", 2)},
                    EdgeCase{"ctrl_z", "\x1a\n"}),
    case_label<EdgeCase>);

}  // namespace
}  // namespace kva2zeb
