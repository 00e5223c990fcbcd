#include "formats/line_end_count.h"

#include <gtest/gtest.h>

#include <random>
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

// Every way that this processor has, and count_line_ends, agree with the
// byte loop on text, with each of the starting states and with and without
// the stop.
void expect_each_way_agrees(const std::string& text) {
  std::vector<LineEndCounter> ways = line_end_counters_here();
  ways.push_back({"chosen", count_line_ends});
  for (bool stop : {false, true}) {
    for (bool line_start : {false, true}) {
      const Counted want = plain_count(text, stop, line_start);
      for (const LineEndCounter& way : ways) {
        const Counted got = count_with(way.count, text, stop, line_start);
        SCOPED_TRACE(testing::Message()
                     << way.name << ", length " << text.size() << ", stop "
                     << stop << ", line start " << line_start);
        EXPECT_EQ(got.stopped_at, want.stopped_at);
        EXPECT_EQ(got.count, want.count);
        // Where it stops, what follows is not told.
        if (want.stopped_at == text.size()) {
          EXPECT_EQ(got.at_line_start, want.at_line_start);
        }
      }
    }
  }
}

// At every length around the widths that the ways read at a time: the
// vector ways' first block (64), their chunks of 256 after it, and their
// vectors of 16 and 32 bytes.
TEST_P(LineEndCountTest, AgreesWithAPlainLoopAtBlockEdges) {
  const std::string& edge = GetParam().edge;
  for (std::size_t length :
       {0u,   1u,   2u,   15u,  16u,  17u,  31u,  32u,  33u,  63u,  64u,
        65u,  127u, 128u, 129u, 191u, 192u, 193u, 318u, 319u, 320u, 321u,
        322u, 351u, 352u, 353u, 575u, 576u, 577u, 578u, 831u, 832u, 833u}) {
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
    for (std::size_t width : {16u, 32u, 64u, 128u, 320u, 352u, 576u, 832u}) {
      if (width >= edge.size()) put(width - edge.size());
      put(width);
    }
    expect_each_way_agrees(text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, LineEndCountTest,
    testing::Values(
        EdgeCase{"text_only", ""}, EdgeCase{"lf", "\n"}, EdgeCase{"cr", "\r"},
        EdgeCase{"crlf", "\r\n"}, EdgeCase{"lf_cr_lf", "\n\r\n"},
        EdgeCase{"crs_after_lf", "\n\r\r\r"}, EdgeCase{"lf_crs_lf", "\n\r\r\n"},
        EdgeCase{"tab_cr_lf", "\t\r\n"},
        EdgeCase{"nul", std::string("\0\n", 2)}, EdgeCase{"ctrl_z", "\x1a\n"}),
    case_label<EdgeCase>);

// Texts of LFs, CRs, tabs and letters, mixed at random, each much longer
// than a chunk: the vector ways' test of each chunk must never pass over an
// empty line, wherever its LFs and CRs fall beside a chunk's edge.
TEST(LineEndCountTest, AgreesWithAPlainLoopOnMixedText) {
  std::mt19937 random(7);
  const std::string bytes = "\n\r\ta";
  for (unsigned round = 0; round < 200; ++round) {
    // From a few line ends among the letters to text of nothing else.
    std::discrete_distribution<int> pick(
        {1.0, 1.0, 0.5, static_cast<double>(round % 40)});
    std::string text(1000 + round, 'a');
    for (char& c : text) c = bytes[static_cast<std::size_t>(pick(random))];
    expect_each_way_agrees(text);
  }
}

}  // namespace
}  // namespace kva2zeb
