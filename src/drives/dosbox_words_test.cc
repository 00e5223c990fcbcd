#include "drives/dosbox_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// Words as one text each, a quoted one in brackets: {"c", "[/a b]"}.
std::vector<std::string> texts(const std::vector<Word>& words) {
  std::vector<std::string> shown;
  for (const Word& word : words) {
    shown.push_back(word.quoted ? "[" + word.text + "]" : word.text);
  }
  return shown;
}

struct WordsCase {
  const char* label;
  std::string arguments;
  std::vector<std::string> words;
};

class SplitWordsTest : public testing::TestWithParam<WordsCase> {};

TEST_P(SplitWordsTest, Splits) {
  EXPECT_EQ(texts(split_words(GetParam().arguments)), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, SplitWordsTest,
    testing::Values(
        WordsCase{"spaces_separate", "  c   /dos ", {"c", "/dos"}},
        WordsCase{"tabs_do_not", "\tc /c d\t/d", {"\tc", "/c", "d\t/d"}},
        WordsCase{"quoted_word",
                  "c \"/home/me/dos games\" \"\"",
                  {"c", "[/home/me/dos games]", "[]"}},
        WordsCase{"open_quote_runs_to_the_end",
                  "g \"/open quote",
                  {"g", "[/open quote]"}},
        WordsCase{
            "quote_inside_a_word_is_part_of_it", "c /a\"b", {"c", "/a\"b"}},
        WordsCase{"redirection_and_its_file_are_no_words",
                  "c /dos > nul d>nul >>log.txt e",
                  {"c", "/dos", "d", "e"}},
        WordsCase{"redirection_first", "< in g /g", {"g", "/g"}},
        WordsCase{"redirection_to_a_quoted_file",
                  "h /h > \"a file\" -t dir",
                  {"h", "/h", "-t", "dir"}},
        WordsCase{"pipe_ends_the_command", "f /f | more", {"f", "/f"}},
        WordsCase{"pipe_inside_a_word", "f /f|more", {"f", "/f"}}),
    case_label<WordsCase>);

struct CommandCase {
  const char* label;
  std::string word;
  Command command;
};

class CommandOfTest : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandOfTest, Names) {
  EXPECT_EQ(command_of(GetParam().word), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    Words, CommandOfTest,
    testing::Values(
        CommandCase{"mount", "mount", Command::kMount},
        CommandCase{"any_case", "ImgMount", Command::kImgmount},
        CommandCase{"program_file", "mount.com", Command::kMount},
        CommandCase{"on_drive_z", "z:mount", Command::kMount},
        CommandCase{"in_the_root_of_z", "Z:\\IMGMOUNT.COM", Command::kImgmount},
        CommandCase{"batch_file_of_that_name", "mount.bat", Command::kOther},
        CommandCase{"on_another_drive", "c:mount", Command::kOther},
        CommandCase{"longer_name", "mounts", Command::kOther},
        CommandCase{"extension_alone", ".com", Command::kOther}),
    case_label<CommandCase>);

// The name ends at a space or a tab; the rest keeps the blank after it.
TEST(SplitCommand, NameEndsAtABlank) {
  using Split = std::pair<std::string_view, std::string_view>;
  EXPECT_EQ(split_command("mount c /c"), Split("mount", " c /c"));
  EXPECT_EQ(split_command("mount\tc /c"), Split("mount", "\tc /c"));
  EXPECT_EQ(split_command("mount"), Split("mount", ""));
  EXPECT_EQ(split_command(""), Split("", ""));
}

struct OptionsCase {
  const char* label;
  std::vector<Word> words;
  Command command;
  std::vector<std::string> left;  // as texts shows them
  std::string taken;  // "type|file system", then " size" and " unmount"
};

class TakeOptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(TakeOptionsTest, TakesTheValuedOptions) {
  const OptionsCase& c = GetParam();
  const MountWords taken = take_options(c.words, c.command);
  EXPECT_EQ(texts(taken.words), c.left);
  EXPECT_EQ(taken.type + "|" + taken.file_system +
                (taken.size_given ? " size" : "") +
                (taken.unmount ? " unmount" : ""),
            c.taken);
}

std::vector<Word> words(const std::vector<std::string>& texts) {
  std::vector<Word> made;
  for (const std::string& text : texts) made.push_back(Word{text, false});
  return made;
}

INSTANTIATE_TEST_SUITE_P(
    Words, TakeOptionsTest,
    testing::Values(
        OptionsCase{"valued_options_anywhere",
                    words({"-t", "cdrom", "d", "/cd", "-usecd", "0"}),
                    Command::kMount,
                    {"d", "/cd", "-usecd", "0"},
                    "cdrom|"},
        OptionsCase{
            "size_of_imgmount",
            words({"-t", "floppy", "-size", "512,18,2,80", "a", "/floppy.img"}),
            Command::kImgmount,
            {"a", "/floppy.img"},
            "floppy| size"},
        OptionsCase{"freesize_of_mount_and_other_options_stay",
                    words({"-freesize", "100", "g", "/games", "-label", "games",
                           "-nocachedir"}),
                    Command::kMount,
                    {"g", "/games", "-label", "games", "-nocachedir"},
                    "|"},
        OptionsCase{"names_in_any_case_values_as_written",
                    words({"e", "/e.img", "-T", "HDD", "-FS", "Fat"}),
                    Command::kImgmount,
                    {"e", "/e.img"},
                    "HDD|Fat"},
        OptionsCase{"fs_is_no_option_of_mount",
                    words({"c", "/x", "-fs", "fat"}),
                    Command::kMount,
                    {"c", "/x", "-fs", "fat"},
                    "|"},
        OptionsCase{"freesize_is_no_option_of_imgmount",
                    words({"c", "/x.img", "-freesize", "100"}),
                    Command::kImgmount,
                    {"c", "/x.img", "-freesize", "100"},
                    "|"},
        OptionsCase{"option_that_ends_the_line_stays_a_word",
                    words({"e", "/e", "-t"}),
                    Command::kMount,
                    {"e", "/e", "-t"},
                    "|"},
        OptionsCase{"quoted_option_is_a_word",
                    {Word{"c", false}, Word{"-t", true}, Word{"dir", false}},
                    Command::kMount,
                    {"c", "[-t]", "dir"},
                    "|"},
        OptionsCase{"unmount_first",
                    words({"-U", "d"}),
                    Command::kMount,
                    {"d"},
                    "| unmount"},
        OptionsCase{"unmount_later_is_a_word",
                    words({"d", "-u"}),
                    Command::kMount,
                    {"d", "-u"},
                    "|"}),
    case_label<OptionsCase>);

TEST(AsciiLower, LowersAsciiLettersOnly) {
  EXPECT_EQ(ascii_lower("IMGMOUNT -T Floppy"), "imgmount -t floppy");
  EXPECT_EQ(ascii_lower("@[`{\x80\xC3\x89"), "@[`{\x80\xC3\x89");
}

}  // namespace
}  // namespace kva2zeb
