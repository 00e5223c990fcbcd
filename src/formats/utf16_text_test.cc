/*
 * Takes each text through the steps a caller uses: read_up_to fetches the probe, utf16_form judges
 * it, and Utf16AsUtf8File gives the text from its start, which must equal the expected bytes.
 */
#include "formats/utf16_text.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "testing/piece_file.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using namespace std::string_literals;

struct Utf16Case {
  const char* label;
  // The file's raw bytes, with the mark if there is one.
  std::string text;
  TextForm form;
  std::string utf8;  // what the reader gets
};

class Utf16TextTest : public testing::TestWithParam<Utf16Case> {};

// Whatever pieces the file gives and the reader asks for, the text comes
// out the same, a long one past the probe too.
TEST_P(Utf16TextTest, ReadsAsUtf8InAnyPieces) {
  const Utf16Case& c = GetParam();
  // Texts within kUtf16Probe are wholly in start, so the piece size matters to the conversion only
  // for the two long cases, where pieces of 1 and 3 bytes cut units in half.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, SIZE_MAX}) {
    // Asking for 1 byte makes the reader keep the rest of its converted text between calls.
    for (std::size_t ask : {std::size_t{1}, std::size_t{4096}}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + ", reads of " +
                   std::to_string(ask));
      PieceFile file(c.text, piece);
      std::string start;
      std::string err;
      ASSERT_TRUE(read_up_to(&file, kUtf16Probe, &start, &err)) << err;
      std::size_t mark_size = 0;
      const TextForm form = utf16_form(start, &mark_size);
      EXPECT_EQ(form, c.form);
      Utf16AsUtf8File text(&file, start, form, mark_size);
      std::string out;
      std::string buffer(ask, '\0');
      // got starts at 1 only to enter the loop; a read that gives 0 bytes ends it.
      for (std::size_t got = 1; got != 0;) {
        ASSERT_TRUE(text.read(&buffer[0], ask, &got, &err)) << err;
        out.append(buffer, 0, got);
      }
      EXPECT_EQ(out, c.utf8);
    }
  }
}

// "Müller €" and a G clef, beyond the BMP, in either byte order.
const std::string kLittle = "M\0\xFC\0l\0l\0e\0r\0 \0\xAC\x20\x34\xD8\x1E\xDD"s;
// The units of kLittle with their bytes swapped; D834 DD1E at the end is the clef's surrogate
// pair. The s suffix keeps the NULs, at the first of which a plain literal would end, leaving this
// one empty.
const std::string kBig = "\0M\0\xFC\0l\0l\0e\0r\0 \x20\xAC\xD8\x34\xDD\x1E"s;
const std::string kUtf8 = "M\xC3\xBCller \xE2\x82\xAC\xF0\x9D\x84\x9E";

// The byte cases mark the limits of the guess: "\0\n" has its zero where big-endian text would,
// but is only one unit, and in "A\0B\nC\n" the second pair has no zero. A mark alone is enough to
// choose UTF-16, even with no text after it. The lone surrogates D834 and DD1E must come out as ED
// A0 B4 and ED B4 9E. Some literals are split before an A because a hex escape would take it in as
// another digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16TextTest,
    testing::Values(
        Utf16Case{"empty", "", TextForm::kBytes, ""},
        Utf16Case{"code_page_437", "M\x81ller\r\n", TextForm::kBytes,
                  "M\x81ller\r\n"},
        Utf16Case{"utf8_mark_stays",
                  "\xEF\xBB\xBF"
                  "A",
                  TextForm::kBytes,
                  "\xEF\xBB\xBF"
                  "A"},
        Utf16Case{"one_byte", "A", TextForm::kBytes, "A"},
        Utf16Case{"nul_and_line_end", "\0\n"s, TextForm::kBytes, "\0\n"s},
        Utf16Case{"nul_inside_a_line", "A\0B\nC\n"s, TextForm::kBytes,
                  "A\0B\nC\n"s},
        Utf16Case{"long_bytes_past_the_probe", repeated("Editor\r\n", 200),
                  TextForm::kBytes, repeated("Editor\r\n", 200)},
        Utf16Case{"little_endian_mark", "\xFF\xFE" + kLittle,
                  TextForm::kUtf16LittleEndian, kUtf8},
        Utf16Case{"big_endian_mark", "\xFE\xFF" + kBig,
                  TextForm::kUtf16BigEndian, kUtf8},
        Utf16Case{"mark_alone", "\xFF\xFE", TextForm::kUtf16LittleEndian, ""},
        Utf16Case{"little_endian_without_mark", "E\0d\0\r\0\n\0"s,
                  TextForm::kUtf16LittleEndian, "Ed\r\n"},
        Utf16Case{"big_endian_without_mark", "\0E\0d\0\n"s,
                  TextForm::kUtf16BigEndian, "Ed\n"},
        Utf16Case{"long_utf16_past_the_probe",
                  "\xFF\xFE" + repeated("E\0d\0\r\0\n\0"s, 300),
                  TextForm::kUtf16LittleEndian, repeated("Ed\r\n", 300)},
        Utf16Case{"lone_high_surrogate",
                  "\xFF\xFE\x34\xD8"
                  "A\0"s,
                  TextForm::kUtf16LittleEndian,
                  "\xED\xA0\xB4"
                  "A"},
        Utf16Case{"lone_low_surrogate", "\xFF\xFE\x1E\xDD"s,
                  TextForm::kUtf16LittleEndian, "\xED\xB4\x9E"},
        Utf16Case{"high_surrogate_at_the_end",
                  "\xFF\xFE"
                  "A\0\x34\xD8"s,
                  TextForm::kUtf16LittleEndian, "A\xED\xA0\xB4"},
        Utf16Case{"odd_byte_at_the_end",
                  "\xFF\xFE"
                  "A\0B"s,
                  TextForm::kUtf16LittleEndian, "A\xFF"}),
    case_label<Utf16Case>);

}  // namespace
}  // namespace kva2zeb
