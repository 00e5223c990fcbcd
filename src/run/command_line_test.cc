/*
 * Checks the argument parser and the partition check by running tables of command lines through
 * them and comparing text. In the first table each command line goes to read_arguments, and
 * shown() flattens the whole result into one string, so that a case pins the order, the values,
 * the refusals and the drive settings at once. In the second, the parsed drive options go on
 * through drive_roots_from_environment, with a fake file system and environment, and the roots
 * that come out are handed to check_partition_options. The fakes are built afresh in each test, so
 * no case depends on another.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include "testing/fake_environment.h"
#include "testing/fake_file_system.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// An option's long spelling, which stands last.
std::string long_spelling(const Option& option) {
  // Stays empty for an option without spellings. The short spellings stand first in the table, so
  // -h, -? and --help all show as --help, and a case can't tell which one was typed.
  std::string last;
  for (const char* spelling : option.spellings) {
    // Unused places in the array are nullptr, which a std::string must not be assigned from.
    if (spelling != nullptr) last = spelling;
  }
  return last;
}

// What read_arguments read, one word an argument: 'OPERAND', --OPTION or
// --OPTION=VALUE, refused(WHY | NEXT STEP); then "answer --help" where one
// is, and what the drives' options say.
std::string shown(const Arguments& read) {
  std::string text;
  // Puts the space before a word rather than after it, so the text neither begins nor ends with
  // one and can be compared exactly.
  const auto add = [&text](const std::string& word) {
    text += (text.empty() ? "" : " ") + word;
  };
  // Follows the order of the command line, so a refusal shows between its neighbours and proves
  // that reading went on after it.
  for (const Argument& arg : read.read) {
    switch (arg.kind) {
      // The quotes keep an operand apart from an option: after "--", the argument -v shows as
      // '-v', where the option would show as --verbose.
      case Argument::Kind::kOperand:
        add("'" + arg.text + "'");
        break;
      case Argument::Kind::kOption:
        // An empty value shows like no value at all. That loses nothing for the cases here that
        // give an option an empty value, since they expect a refusal instead.
        add(long_spelling(*arg.option) +
            (arg.text.empty() ? "" : "=" + arg.text));
        break;
      case Argument::Kind::kRefused:
        // The next step follows a bar only where there is one, so a case without a bar also
        // asserts that the parser offered no further advice.
        add("refused(" + arg.text +
            (arg.next_step.empty() ? "" : " | " + arg.next_step) + ")");
        break;
    }
  }
  // The answering option is shown a second time, after all arguments: "-V --bad -h" lists
  // --version, the refusal and --help, then ends in "answer --version", which proves that the
  // first one counts.
  if (read.answer != nullptr) add("answer " + long_spelling(*read.answer));
  // Goes by drive and not by argument, so the words come in the table's drive order whatever the
  // command line's order was. The letter comes from the index, which is why "a=/floppy.img" shows
  // as "drive A=/floppy.img".
  for (std::size_t i = 0; i < kDriveCount; ++i) {
    const std::string drive(1, DriveLetter::at(i).letter());
    if (!read.drives.paths[i].empty()) {
      add("drive " + drive + "=" + read.drives.paths[i]);
    }
    // Checked apart from the path, since a partition may be given without a drive: "--part b=2"
    // alone yields "partition B=2".
    if (!read.drives.partitions[i].empty()) {
      add("partition " + drive + "=" + read.drives.partitions[i]);
    }
  }
  // Configuration files come after all drives, in the order they are stored. In the case
  // "prefixes" --dosbox-c is typed before --part, yet "conf a.conf" stands last.
  for (const std::string& conf : read.drives.dosbox_confs) add("conf " + conf);
  // A single string and not a list, so of two --dosbox-version options only the later shows here,
  // while both still show among the arguments.
  if (!read.drives.dosbox_version.empty()) {
    add("dosbox " + read.drives.dosbox_version);
  }
  return text;
}

// One command line and the text expected of it.
struct ReadCase {
  // Unique within its table and without spaces or dashes, as GoogleTest demands of the names of
  // parameterized tests.
  const char* label;
  // Decides which options are known: --icons is read for zebdump and refused for kva2zeb.
  Program program;
  // Begins with the first argument proper, without the program's name.
  std::vector<std::string> args;
  const char* read;  // as shown() shows it
  // Stands last with a default, so that a case names it only to turn /? into an ordinary operand.
  bool slash_help = true;
};

class ReadArgumentsTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadArgumentsTest, ReadsAsGetoptLongDoes) {
  const ReadCase& c = GetParam();
  // The left side is a std::string, so this compares characters and not pointers.
  EXPECT_EQ(shown(read_arguments(c.program, c.args, c.slash_help)), c.read);
}

// Short names for the table below. Program is a scoped enum, so they don't clash with its
// enumerators.
constexpr Program kKva2zeb = Program::kKva2zeb;
constexpr Program kZebdump = Program::kZebdump;

// The bundles show where a value begins. In "-vdC=/dos", v takes none, so reading goes on to d,
// which takes the rest, "C=/dos". In "-d=C=/dos" the '=' belongs to the value, so the letter
// before it is empty and the option is refused. "-verbose" gives --verbose and then a single
// refusal, for e: the letters after an unknown one are not reported. Prefixes must be unique:
// "--verb" fits only --verbose, but "--ver" also fits --version and is refused. A missing value
// does not swallow the option behind it, which is read in its turn.
INSTANTIATE_TEST_SUITE_P(
    Args, ReadArgumentsTest,
    testing::Values(
        ReadCase{"flag", kKva2zeb, {"-v", "X"}, "--verbose 'X'"},
        ReadCase{"flag_with_a_value",
                 kZebdump,
                 {"--json=X"},
                 "refused(unknown option --json=X)"},
        ReadCase{"joined_value",
                 kKva2zeb,
                 {"--dosbox-conf=a=b"},
                 "--dosbox-conf=a=b conf a=b"},
        ReadCase{"joined_empty",
                 kZebdump,
                 {"--icons="},
                 "refused(--icons needs a DIR)"},
        ReadCase{"next_value",
                 kZebdump,
                 {"--dosbox-conf", "d.conf"},
                 "--dosbox-conf=d.conf conf d.conf"},
        ReadCase{"next_empty",
                 kKva2zeb,
                 {"--dosbox-conf", ""},
                 "refused(--dosbox-conf needs a FILE)"},
        ReadCase{"next_is_an_option",
                 kKva2zeb,
                 {"--dosbox-conf", "--help"},
                 "refused(--dosbox-conf needs a FILE) --help answer --help"},
        ReadCase{"lone_dash_is_no_file",
                 kZebdump,
                 {"--dosbox-conf", "-"},
                 "refused(--dosbox-conf needs a FILE) '-'"},
        ReadCase{"lone_dash_is_a_dir", kZebdump, {"--icons", "-"}, "--icons=-"},
        ReadCase{"lone_dash_is_an_option_of_kva2zeb",
                 kKva2zeb,
                 {"-"},
                 "refused(unknown option -)"},
        ReadCase{"other_programs",
                 kKva2zeb,
                 {"--icons", "DIR"},
                 "refused(unknown option --icons) 'DIR'"},
        ReadCase{"longer_name",
                 kKva2zeb,
                 {"--dosbox-confs"},
                 "refused(unknown option --dosbox-confs | did you mean "
                 "--dosbox-conf?)"},
        ReadCase{"close_misspelling",
                 kZebdump,
                 {"--verbsoe"},
                 "refused(unknown option --verbsoe | did you mean "
                 "--verbose?)"},
        ReadCase{"far_from_any",
                 kKva2zeb,
                 {"--foo"},
                 "refused(unknown option --foo)"},
        ReadCase{"slash_help", kKva2zeb, {"/?"}, "--help answer --help"},
        ReadCase{"slash_is_a_file", kZebdump, {"/?"}, "'/?'", false},
        ReadCase{"first_answer_wins",
                 kZebdump,
                 {"-V", "--bad", "-h"},
                 "--version refused(unknown option --bad) --help answer "
                 "--version"},
        ReadCase{"options_end",
                 kZebdump,
                 {"--", "-v", "--", "/?"},
                 "-- '-v' '--' '/?'"},
        ReadCase{"bundled_flags",
                 kKva2zeb,
                 {"-nv?", "X"},
                 "--dry-run --verbose --help 'X' answer --help"},
        ReadCase{"bundle_ending_in_a_joined_value",
                 kKva2zeb,
                 {"-vdC=/dos", "X"},
                 "--verbose --drive=C=/dos 'X' drive C=/dos"},
        ReadCase{"short_value_in_the_next",
                 kZebdump,
                 {"-d", "a=/floppy.img", "--partition", "A=1"},
                 "--drive=a=/floppy.img --partition=A=1 drive A=/floppy.img "
                 "partition A=1"},
        ReadCase{"unknown_in_a_bundle",
                 kKva2zeb,
                 {"-vx", "-x"},
                 "--verbose refused(unknown option -x in -vx) "
                 "refused(unknown option -x)"},
        ReadCase{"one_dash_too_few",
                 kKva2zeb,
                 {"-verbose"},
                 "--verbose refused(unknown option -e in -verbose | did you "
                 "mean --verbose?)"},
        ReadCase{"prefixes",
                 kKva2zeb,
                 {"--dry", "--verb", "--dosbox-c=a.conf", "--part", "b=2"},
                 "--dry-run --verbose --dosbox-conf=a.conf --partition=b=2 "
                 "partition B=2 conf a.conf"},
        ReadCase{"dosbox_version_the_last_wins",
                 kZebdump,
                 {"--dosbox-version", "staging", "--dosbox-v=0.74"},
                 "--dosbox-version=staging --dosbox-version=0.74 dosbox 0.74"},
        ReadCase{"dosbox_version_that_differs_in_nothing",
                 kKva2zeb,
                 {"--dosbox-version=0.74-3"},
                 "refused(--dosbox-version 0.74-3 names no DOSBox whose rules "
                 "differ | write --dosbox-version 0.74, staging or x)"},
        ReadCase{"ambiguous_prefix",
                 kKva2zeb,
                 {"--d", "--ver"},
                 "refused(option --d is ambiguous: --dry-run, --drive, "
                 "--dosbox-conf or --dosbox-version | write more of its name) "
                 "refused(option "
                 "--ver is ambiguous: --verbose or --version | write more of "
                 "its name)"},
        ReadCase{"later_drive_wins",
                 kZebdump,
                 {"-dC=/a", "--drive=c=/b"},
                 "--drive=C=/a --drive=c=/b drive C=/b"},
        ReadCase{"drive_without_a_value",
                 kKva2zeb,
                 {"--drive", "-v", "--partition="},
                 "refused(--drive needs a LETTER=PATH | for drive C:, write "
                 "--drive C=PATH) --verbose refused(--partition needs a "
                 "LETTER=N | for drive C:, write --partition C=N)"},
        ReadCase{"drive_without_equals",
                 kKva2zeb,
                 {"--drive", "/dos"},
                 "refused(--drive /dos names no drive: it takes LETTER=PATH | "
                 "for drive C:, write --drive C=/dos)"},
        ReadCase{"drive_by_two_letters",
                 kKva2zeb,
                 {"--drive", "CD=/dos"},
                 "refused(--drive CD=/dos: CD is no drive letter | name the "
                 "drive by its letter alone, A to Z: --drive C=/dos)"},
        ReadCase{
            "drive_with_its_colon",
            kZebdump,
            {"-dd:=/icons.img"},
            "refused(--drive d:=/icons.img: d: is no drive letter | name "
            "the drive by its letter alone, A to Z: --drive d=/icons.img)"},
        ReadCase{"drive_without_a_letter",
                 kZebdump,
                 {"-d=C=/dos"},
                 "refused(--drive =C=/dos: no drive letter before the '=' | "
                 "name the drive by its letter alone, A to Z: --drive C=PATH)"},
        ReadCase{"drive_without_a_path",
                 kKva2zeb,
                 {"--drive=C="},
                 "refused(--drive C= names no host directory or disk image | "
                 "write it after the '=': --drive C=PATH)"},
        ReadCase{"drive_that_is_a_digit",
                 kKva2zeb,
                 {"--partition", "1=2"},
                 "refused(--partition 1=2: 1 is no drive letter | name the "
                 "drive by its letter alone, A to Z: --partition C=2)"},
        ReadCase{"partition_that_is_no_number",
                 kZebdump,
                 {"--partition", "D=x", "--partition=D="},
                 "refused(--partition D=x: x is no partition number | give 1 "
                 "to 4 for a primary partition or 5 to 255 for a logical one, "
                 "or leave --partition out for the image's first FAT "
                 "partition) refused(--partition D=: no partition number "
                 "after the '=' | give 1 to 4 for a primary partition or 5 to "
                 "255 for a logical one, or leave --partition out for the "
                 "image's first FAT partition)"},
        ReadCase{"partition_zero",
                 kKva2zeb,
                 {"--partition=d=0"},
                 "refused(--partition d=0: 0 is no partition number | give 1 "
                 "to 4 for a primary partition or 5 to 255 for a logical one, "
                 "or leave --partition out for the image's first FAT "
                 "partition)"}),
    case_label<ReadCase>);

// A command line of kva2zeb and the refusal expected for its --partition, hint included.
struct PartitionCase {
  const char* label;
  std::vector<std::string> args;
  const char* err;  // empty where the options pass
};

class PartitionOptionTest : public testing::TestWithParam<PartitionCase> {};

// --partition is refused for a drive that is no image, wherever the drive
// comes from.
TEST_P(PartitionOptionTest, NamesOnlyAnImage) {
  const PartitionCase& c = GetParam();
  FakeFileSystem fs;
  // Serves both as the directory that -d names and as the one behind the variable of F:.
  fs.add_directory("/dos");
  fs.add_directory(".");  // C:, the current directory
  // Without contents on purpose of the check: partitions 2 and 5 of this empty file pass, so only
  // the kind of the drive's root matters here, not whether the partition exists.
  fs.add_file("/disk.img", "");
  FakeEnvironment env;
  // The refusal for C: shows this path, as "the current directory, /dos".
  env.current = "/dos";
  // E: and F: get their roots from variables alone, one an image and one a directory, so a refusal
  // has to name the variable rather than --drive.
  env.variables["KVA2ZEB_DRIVE_E"] = "/disk.img";
  env.variables["KVA2ZEB_DRIVE_F"] = "/dos";
  DriveRoots roots;
  std::vector<std::string> warnings;
  std::string err;
  // Asserted rather than expected, since the check below means nothing without the roots. It
  // shares fs with that check, so both see the same files. No case holds /?, so the value of
  // slash_help makes no difference.
  ASSERT_TRUE(drive_roots_from_environment(
      fake_host(&fs, &env),
      read_arguments(Program::kKva2zeb, c.args, true).drives, &roots, &warnings,
      &err));
  // An empty expected text stands for success, so the result must be true exactly where c.err is
  // empty.
  EXPECT_EQ(check_partition_options(roots, &fs, &err), *c.err == '\0');
  // On success err is left out of the comparison, as the check promises a text only when it
  // returns false.
  EXPECT_EQ(*c.err == '\0' ? "" : err, c.err);
}

// Covers each source of a root: the option, the variable, the current directory for C:, and none
// at all for G:. A directory is refused with the source in brackets and the advice to drop
// --partition or name an image; G: has no root to describe, so its hint only asks for an image.
INSTANTIATE_TEST_SUITE_P(
    Drives, PartitionOptionTest,
    testing::Values(
        PartitionCase{
            "image_of_the_option", {"-dD=/disk.img", "--partition=D=2"}, ""},
        PartitionCase{"image_of_the_variable", {"--partition=E=5"}, ""},
        PartitionCase{"directory_of_the_option",
                      {"-dD=/dos", "--partition=D=2"},
                      "--partition D=2: drive D: is /dos (--drive), a "
                      "directory, which has no partitions\n"
                      "hint: leave out --partition D=2, or name a disk image "
                      "with --drive D=IMAGE"},
        PartitionCase{"directory_of_the_variable",
                      {"--partition=F=1"},
                      "--partition F=1: drive F: is /dos (KVA2ZEB_DRIVE_F), a "
                      "directory, which has no partitions\n"
                      "hint: leave out --partition F=1, or name a disk image "
                      "with --drive F=IMAGE"},
        PartitionCase{"current_directory",
                      {"--partition=C=1"},
                      "--partition C=1: drive C: is the current directory, "
                      "/dos (KVA2ZEB_DRIVE_C is not set), a directory, which "
                      "has no partitions\n"
                      "hint: leave out --partition C=1, or name a disk image "
                      "with --drive C=IMAGE"},
        PartitionCase{"no_drive",
                      {"--partition=G=1"},
                      "--partition G=1: drive G: stands for no host directory "
                      "(KVA2ZEB_DRIVE_G is not set)\n"
                      "hint: name the drive's disk image with --drive "
                      "G=IMAGE"}),
    case_label<PartitionCase>);

}  // namespace
}  // namespace kva2zeb
