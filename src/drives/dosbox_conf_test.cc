#include "drives/dosbox_conf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "testing/fake_file_system.h"
#include "testing/piece_file.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using namespace std::string_literals;

const std::string kHome = "/home/me";
const std::string kCurrent = "/work";

// A file of head, then filler repeated count times, then tail, made as it
// is read, so that a test reads more than it keeps.
class RepeatFile : public InputFile {
 public:
  RepeatFile(std::string head, std::string filler, std::size_t count,
             std::string tail)
      : head_(std::move(head)),
        filler_(std::move(filler)),
        count_(count),
        tail_(std::move(tail)) {}

  bool read(char* buffer, std::size_t size, std::size_t* got,
            std::string*) override {
    *got = 0;
    while (*got < size) {
      const std::string* part = &tail_;
      std::size_t at = at_;
      if (at < head_.size()) {
        part = &head_;
      } else if ((at -= head_.size()) < filler_.size() * count_) {
        part = &filler_;
        at %= filler_.size();
      } else {
        at -= filler_.size() * count_;
      }
      const std::size_t n = part->copy(buffer + *got, size - *got, at);
      if (n == 0) break;
      *got += n;
      at_ += n;
    }
    return true;
  }

 private:
  std::string head_;
  std::string filler_;
  std::size_t count_;
  std::string tail_;
  std::size_t at_ = 0;
};

// A mount as one text, to compare in a table: "C: dir /dos, line 2",
// with ", read-only" and, for an image that is no FAT volume, its reason.
std::string describe(const DosboxMount& mount) {
  static const char* const kKinds[] = {"dir", "image", "not FAT"};
  std::string text = std::string(1, mount.drive) + ": " +
                     kKinds[static_cast<int>(mount.kind)] + " " +
                     mount.host_path + ", line " + std::to_string(mount.line);
  if (mount.read_only) text += ", read-only";
  if (!mount.not_fat.empty()) text += ": " + mount.not_fat;
  return text;
}

std::vector<std::string> describe(const std::vector<DosboxMount>& mounts) {
  std::vector<std::string> texts;
  for (const DosboxMount& mount : mounts) texts.push_back(describe(mount));
  return texts;
}

std::vector<std::string> describe(const std::vector<DosboxWarning>& warnings) {
  std::vector<std::string> texts;
  for (const DosboxWarning& warning : warnings) {
    texts.push_back(std::to_string(warning.line) + ": " + warning.text);
  }
  return texts;
}

DosboxAutoexec read_text(const std::string& text, std::size_t piece,
                         const std::string& home = kHome,
                         const std::string& current = kCurrent,
                         char separator = '/') {
  PieceFile file(text, piece);
  DosboxAutoexec autoexec;
  std::string err;
  EXPECT_TRUE(
      read_dosbox_autoexec(&file, home, current, separator, &autoexec, &err))
      << err;
  return autoexec;
}

struct AutoexecCase {
  const char* label;
  std::string text;
  std::vector<std::string> mounts;
  std::vector<std::string> warnings;
};

void PrintTo(const AutoexecCase& c, std::ostream* os) { *os << c.label; }

class DosboxAutoexecTest : public testing::TestWithParam<AutoexecCase> {};

// The same drives and warnings whether the text comes byte by byte, in
// pieces that cut lines anywhere, or whole.
TEST_P(DosboxAutoexecTest, GivesTheMountsAndWarnings) {
  const AutoexecCase& c = GetParam();
  for (std::size_t piece : {std::size_t{1}, std::size_t{5}, SIZE_MAX}) {
    SCOPED_TRACE("read in pieces of " + std::to_string(piece));
    const DosboxAutoexec autoexec = read_text(c.text, piece);
    EXPECT_EQ(describe(autoexec.mounts), c.mounts);
    EXPECT_EQ(describe(autoexec.warnings), c.warnings);
    EXPECT_EQ(autoexec.warnings_left_out, 0u);
  }
}

const std::string kRelative =
    ": a relative path is taken from the current directory, which may not be "
    "the one that DOSBox starts in";

INSTANTIATE_TEST_SUITE_P(
    Texts, DosboxAutoexecTest,
    testing::Values(
        AutoexecCase{
            "directory_and_image",
            "[autoexec]\n"
            "mount c /home/me/dos\n"
            "imgmount d /img/icons.img -t hdd -fs fat\n",
            {"C: dir /home/me/dos, line 2", "D: image /img/icons.img, line 3"},
            {}},
        AutoexecCase{"any_case_at_sign_and_colon",
                     "[AutoExec]\n"
                     "@MOUNT C: /dos\n"
                     "@ ImgMount e: /e.img -T FLOPPY\n"
                     "\t Mount    f   /f \t\n",
                     {"C: dir /dos, line 2", "E: image /e.img, line 3",
                      "F: dir /f, line 4"},
                     {}},
        AutoexecCase{
            "options_before_and_after_the_letter",
            "[autoexec]\n"
            "mount -t cdrom d /cd -usecd 0\n"
            "imgmount -t floppy -size 512,18,2,80 a /floppy.img -ro\n"
            "mount -freesize 100 -label games g /games\n"
            "imgmount -ide 2m h /h.img -RO\n",
            {"D: dir /cd, line 2, read-only",
             "A: image /floppy.img, line 3, read-only", "G: dir /games, line 4",
             "H: image /h.img, line 5, read-only"},
            {}},
        AutoexecCase{
            "unknown_flags_anywhere",
            "[autoexec]\n"
            "mount -q c /dos -nocachedir\n"
            "imgmount d -x /d.img -ro -y\n",
            {"C: dir /dos, line 2", "D: image /d.img, line 3, read-only"},
            {}},
        AutoexecCase{
            "quoted_paths",
            "[autoexec]\n"
            "mount c \"/home/me/dos games\"\n"
            "imgmount \"d\" \"/my images/x.img\" -t hdd\n"
            "mount e \"~/a b\"\n"
            "mount f \"/-t\"\n"
            "mount g \"/open quote\n",
            {"C: dir /home/me/dos games, line 2",
             "D: image /my images/x.img, line 3", "E: dir /home/me/a b, line 4",
             "F: dir /-t, line 5", "G: dir /open quote, line 6"},
            {}},
        AutoexecCase{"tabs_do_not_separate_words",
                     "[autoexec]\n"
                     "mount\tc /c\n"
                     "mount d\t/d\n"
                     "\tmount e /e\t\n",
                     {"E: dir /e, line 4"},
                     {"2: \"\tc\" is no drive letter: the line is ignored",
                      "3: \"d\t/d\" is no drive letter: the line is ignored"}},
        AutoexecCase{"quote_inside_a_word_is_part_of_it",
                     "[autoexec]\n"
                     "mount c /a\"b\n",
                     {"C: dir /a\"b, line 2"},
                     {}},
        AutoexecCase{"quoted_dash_word_is_a_path",
                     "[autoexec]\n"
                     "mount c \"-ro\"\n",
                     {"C: dir /work/-ro, line 2"},
                     {"2: drive C: is /work/-ro" + kRelative}},
        AutoexecCase{"home",
                     "[autoexec]\n"
                     "mount c ~\n"
                     "mount d ~/\n"
                     "imgmount e ~/img/e.img\n"
                     "mount f ~other/dos\n",
                     {"C: dir /home/me, line 2", "D: dir /home/me, line 3",
                      "E: image /home/me/img/e.img, line 4"},
                     {"5: a path that begins with ~name is not expanded: the "
                      "line is ignored; write the directory out"}},
        AutoexecCase{
            "relative_paths",
            "[autoexec]\n"
            "mount c dos\n"
            "mount d .\n"
            "mount e ./././games/x\n"
            "imgmount f ../f.img\n",
            {"C: dir /work/dos, line 2", "D: dir /work, line 3",
             "E: dir /work/games/x, line 4", "F: image /work/../f.img, line 5"},
            {"2: drive C: is /work/dos" + kRelative,
             "3: drive D: is /work" + kRelative,
             "4: drive E: is /work/games/x" + kRelative,
             "5: drive F: is /work/../f.img" + kRelative}},
        AutoexecCase{"first_mount_of_a_letter_wins",
                     "[autoexec]\n"
                     "mount c /a\n"
                     "mount C: /b\n"
                     "imgmount c /c.img\n"
                     "mount d relative\n"
                     "mount d relative\n",
                     {"C: dir /a, line 2", "D: dir /work/relative, line 5"},
                     {"3: drive C: is mounted already, by line 2: DOSBox "
                      "refuses this line, and so it is ignored",
                      "4: drive C: is mounted already, by line 2: DOSBox "
                      "refuses this line, and so it is ignored",
                      "5: drive D: is /work/relative" + kRelative,
                      "6: drive D: is mounted already, by line 5: DOSBox "
                      "refuses this line, and so it is ignored"}},
        AutoexecCase{"unmount_frees_the_letter",
                     "[autoexec]\n"
                     "mount c /a\n"
                     "mount d /d\n"
                     "mount -u c\n"
                     "mount c /b\n"
                     "imgmount -u D:\n"
                     "mount -U e\n"
                     "imgmount d /d.img\n",
                     {"C: dir /b, line 5", "D: image /d.img, line 8"},
                     {}},
        AutoexecCase{"cd_and_iso_lines",
                     "[autoexec]\n"
                     "mount d /media/cdrom -t cdrom\n"
                     "imgmount e /game.iso -t iso\n"
                     "imgmount f /game.cue -t cdrom -fs fat\n"
                     "imgmount g /raw.img -fs none\n"
                     "imgmount h /h.img -t hdd -fs iso\n"
                     "imgmount 2 /hdd.img -size 512,63,16,142 -fs none\n"
                     "imgmount 0: /boot.img -t floppy\n",
                     {"D: dir /media/cdrom, line 2, read-only",
                      "E: not FAT /game.iso, line 3: an ISO image (-t iso)",
                      "F: not FAT /game.cue, line 4: a CD-ROM image (-t cdrom)",
                      "G: not FAT /raw.img, line 5: an image mounted without a "
                      "file system (-fs none)",
                      "H: not FAT /h.img, line 6: an ISO image (-fs iso)"},
                     {}},
        AutoexecCase{"types_that_dosbox_refuses",
                     "[autoexec]\n"
                     "mount c /c -t iso\n"
                     "imgmount d /d.img -t ram\n"
                     "imgmount e /e.img -fs NTFS\n"
                     "mount c /dos\n"
                     "mount c /overlay -t overlay\n",
                     {"C: dir /dos, line 5"},
                     {"2: DOSBox mounts no directory of type iso: the line is "
                      "ignored",
                      "3: DOSBox mounts no image of type ram: the line is "
                      "ignored",
                      "4: DOSBox mounts no file system ntfs: the line is "
                      "ignored",
                      "6: an overlay (-t overlay) is not followed: the "
                      "converter reads and writes drive C: as mounted before "
                      "it"}},
        AutoexecCase{"first_of_several_images",
                     "[autoexec]\n"
                     "imgmount a /disk1.img /disk2.img -t floppy\n",
                     {"A: image /disk1.img, line 2"},
                     {}},
        AutoexecCase{"comments_and_other_commands",
                     "[autoexec]\n"
                     "# mount c /no\n"
                     "   # mount c /no\n"
                     "rem mount c /no\n"
                     ":: mount c /no\n"
                     "echo mount c /no\n"
                     "c:\n"
                     "menu.bat\n"
                     "call mount.bat\n"
                     "set PATH=Z:\\;C:\\DOS\n"
                     "mounted c /no\n"
                     "\n"
                     "   \t\n",
                     {},
                     {}},
        AutoexecCase{"other_sections",
                     "mount a /before-any-section\n"
                     "[sdl]\n"
                     "fullscreen=false\n"
                     "mount b /no\n"
                     "[autoexec]\n"
                     "mount c /yes\n"
                     "[serial]\n"
                     "mount d /no\n"
                     "[autoexec\n"
                     "mount e /no\n"
                     "  [ AUTOEXEC]  \n"
                     "mount f /no\n"
                     "[AUTOEXEC] more\n"
                     "mount g /yes\n",
                     {"C: dir /yes, line 6", "G: dir /yes, line 14"},
                     {}},
        AutoexecCase{"cr_lf_line_ends",
                     "[autoexec]\r\n"
                     "mount c /dos\r\n"
                     "mount d \"/a b\"\r\n"
                     "imgmount e /e.img -t hdd\r\n",
                     {"C: dir /dos, line 2", "D: dir /a b, line 3",
                      "E: image /e.img, line 4"},
                     {}},
        AutoexecCase{"last_line_without_its_line_end",
                     "[autoexec]\nmount c /dos",
                     {"C: dir /dos, line 2"},
                     {}},
        AutoexecCase{"redirections_and_pipes",
                     "[autoexec]\n"
                     "mount c /dos > nul\n"
                     "mount d /d>nul\n"
                     "imgmount e /e.img -t hdd >>log.txt\n"
                     "mount f /f | more\n"
                     "mount < in g /g\n"
                     "mount h /h > \"a file\"\n",
                     {"C: dir /dos, line 2", "D: dir /d, line 3",
                      "E: image /e.img, line 4", "F: dir /f, line 5",
                      "G: dir /g, line 6", "H: dir /h, line 7"},
                     {}},
        AutoexecCase{"nothing_after_exit",
                     "[autoexec]\n"
                     "mount c /dos\n"
                     "EXIT\n"
                     "mount d /d\n"
                     "[autoexec]\n"
                     "imgmount e /e.img\n",
                     {"C: dir /dos, line 2"},
                     {"4: DOSBox never runs this line: it follows exit, on "
                      "line 3",
                      "6: DOSBox never runs this line: it follows exit, on "
                      "line 3"}},
        AutoexecCase{"unquoted_path_with_spaces",
                     "[autoexec]\n"
                     "mount c /my dos\n",
                     {"C: dir /my, line 2"},
                     {"2: the words after the directory are ignored, as DOSBox "
                      "ignores them; a path with spaces goes in double "
                      "quotes"}},
        AutoexecCase{"malformed_lines",
                     "[autoexec]\n"
                     "mount\n"
                     "imgmount\n"
                     "mount c\n"
                     "mount 1 /x\n"
                     "mount cd /x\n"
                     "imgmount d\n"
                     "mount -t\n"
                     "mount -t cdrom\n"
                     "mount -u\n"
                     "mount z /z\n"
                     "mount e \"\"\n",
                     {},
                     {"4: mount C: names no directory: the line is ignored",
                      "5: \"1\" is no drive letter: the line is ignored",
                      "6: \"cd\" is no drive letter: the line is ignored",
                      "7: imgmount D: names no image: the line is ignored",
                      "8: -t has no value: the line is ignored",
                      "9: mount names no drive: the line is ignored",
                      "10: mount names no drive: the line is ignored",
                      "11: drive Z: is DOSBox's own drive: the line is ignored",
                      "12: mount E: names no directory: the line is ignored"}},
        AutoexecCase{"garbage_bytes",
                     "\xff\xfe[autoexec]\nmount a /no\n"
                     "[autoexec]\n"
                     "mount \x01 /x\n"
                     "mount c /a\0/etc/passwd\n"s
                     "mount \xc3\xa9 /x\n"
                     "\0mount d /d\n"s
                     "\x80\x81\x1a\x7f\n"
                     "imgmount 9\n"
                     "mount \"\n",
                     {"C: dir /a, line 5"},
                     {"4: \"\x01\" is no drive letter: the line is ignored",
                      "6: \"\xc3\xa9\" is no drive letter: the line is "
                      "ignored",
                      "10: \"\" is no drive letter: the line is ignored"}},
        AutoexecCase{
            "over_long_lines",
            "[autoexec]\n"
            "mount c /" +
                std::string(DOSBOX_MAX_LINE, 'x') +
                "\n"
                "# " +
                std::string(DOSBOX_MAX_LINE, 'x') +
                "\n"
                "echo " +
                std::string(DOSBOX_MAX_LINE, 'x') +
                "\n"
                "mount d /d" +
                std::string(DOSBOX_MAX_LINE, ' ') +
                "\n"
                "mount e /" +
                std::string(DOSBOX_MAX_LINE - 9, 'e') + "\n",
            {"D: dir /d, line 5",
             "E: dir /" + std::string(DOSBOX_MAX_LINE - 9, 'e') + ", line 6"},
            {"2: the line is longer than 4096 bytes: it is "
             "ignored"}}),
    case_label<AutoexecCase>);

TEST(DosboxAutoexec, WindowsPaths) {
  const DosboxAutoexec autoexec = read_text(
      "[autoexec]\n"
      "mount c C:\\DOS\n"
      "mount d games\n"
      "mount e ~\\icons\n"
      "imgmount f ~/f.img\n"
      "mount g \\\\server\\share\n"
      "mount h .\\x\n"
      "mount i c:/dos\n",
      SIZE_MAX, "C:\\Users\\me", "C:\\work", '\\');
  EXPECT_EQ(describe(autoexec.mounts),
            (std::vector<std::string>{
                "C: dir C:\\DOS, line 2", "D: dir C:\\work\\games, line 3",
                "E: dir C:\\Users\\me\\icons, line 4",
                "F: image C:\\Users\\me\\f.img, line 5",
                "G: dir \\\\server\\share, line 6",
                "H: dir C:\\work\\x, line 7", "I: dir c:/dos, line 8"}));
  EXPECT_EQ(
      describe(autoexec.warnings),
      (std::vector<std::string>{"3: drive D: is C:\\work\\games" + kRelative,
                                "7: drive H: is C:\\work\\x" + kRelative}));
}

// Without a home or a current directory, the lines that need them mount
// nothing, and say so.
TEST(DosboxAutoexec, NoHomeOrCurrentDirectory) {
  const DosboxAutoexec autoexec = read_text(
      "[autoexec]\n"
      "mount c ~/dos\n"
      "mount d dos\n"
      "mount e /e\n",
      SIZE_MAX, "", "");
  EXPECT_EQ(describe(autoexec.mounts),
            std::vector<std::string>{"E: dir /e, line 4"});
  EXPECT_EQ(
      describe(autoexec.warnings),
      (std::vector<std::string>{
          "2: ~ stands for no home directory here: the line is ignored",
          "3: the relative path dos needs the current directory, which the "
          "host cannot say: the line is ignored"}));
}

TEST(DosboxAutoexec, ReadErrorFails) {
  FakeFileSystem fs;
  fs.add_file("/dosbox.conf", "[autoexec]\nmount c /dos\n");
  fs.read_error_after["/dosbox.conf"] = 12;
  std::string err;
  std::unique_ptr<InputFile> file = fs.open_for_reading("/dosbox.conf", &err);
  ASSERT_NE(file, nullptr) << err;
  DosboxAutoexec autoexec;
  EXPECT_FALSE(
      read_dosbox_autoexec(file.get(), kHome, kCurrent, '/', &autoexec, &err));
  EXPECT_EQ(err, "fake read error");
}

// A line far longer than any kept, past a size that would not fit in
// memory whole, costs nothing but the time to read it.
TEST(DosboxAutoexec, LineOfManyMegabytes) {
  RepeatFile file("[autoexec]\nmount c /", std::string(1024, 'x'), 20 * 1024,
                  "\nmount d /d\n");
  DosboxAutoexec autoexec;
  std::string err;
  ASSERT_TRUE(
      read_dosbox_autoexec(&file, kHome, kCurrent, '/', &autoexec, &err))
      << err;
  EXPECT_EQ(describe(autoexec.mounts),
            std::vector<std::string>{"D: dir /d, line 3"});
  EXPECT_EQ(describe(autoexec.warnings),
            std::vector<std::string>{
                "2: the line is longer than 4096 bytes: it is ignored"});
}

// Warnings past the limit are counted, not kept, however many lines give
// them; the drives after them still count.
TEST(DosboxAutoexec, WarningsAreKeptUpToTheLimit) {
  const std::size_t lines = 100000;
  RepeatFile file("[autoexec]\n", "mount 1 /x\n", lines, "mount c /dos\n");
  DosboxAutoexec autoexec;
  std::string err;
  ASSERT_TRUE(
      read_dosbox_autoexec(&file, kHome, kCurrent, '/', &autoexec, &err))
      << err;
  ASSERT_EQ(autoexec.warnings.size(), DOSBOX_MAX_WARNINGS);
  EXPECT_EQ(autoexec.warnings.back().line, DOSBOX_MAX_WARNINGS + 1);
  EXPECT_EQ(autoexec.warnings_left_out, lines - DOSBOX_MAX_WARNINGS);
  EXPECT_EQ(describe(autoexec.mounts),
            std::vector<std::string>{"C: dir /dos, line " +
                                     std::to_string(lines + 2)});
}

}  // namespace
}  // namespace kva2zeb
