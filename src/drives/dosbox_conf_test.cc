/*
 * Feeds texts of DOSBox configuration files to read_dosbox_autoexec and compares the drives and
 * warnings that come back as plain strings. Most cases are rows of one table, run through
 * read_text and read_texts on the shared disk that table_host fills once, so a change to that disk
 * can alter the outcome of many rows. The describe functions flatten the results, which makes
 * their order part of what is compared. The tests after the table cover what a row cannot hold:
 * several files in turn, a chosen DOSBox, Windows paths, absent directories, failing reads and
 * inputs of many megabytes.
 */
#include "drives/dosbox_conf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "disk/boot_sector_layout.h"
#include "testing/fake_file_system.h"
#include "testing/hand_made_disk.h"
#include "testing/memory_image.h"
#include "testing/piece_file.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

using namespace std::string_literals;

// What ~ stands for unless a test gives another home. table_host puts directories such as
// /home/me/dos beneath it, and expected texts spell the path out, so a new value has to be carried
// into both.
const std::string kHome = "/home/me";
// Where relative paths start, again with matching directories in table_host: "mount c dos" is
// expected to give /work/dos.
const std::string kCurrent = "/work";

// A file of head, then filler repeated count times, then tail, made as it
// is read, so that a test reads more than it keeps.
class RepeatFile : public InputFile {
 public:
  // The middle part is filler.size() * count bytes long but is stored once. An empty filler or a
  // count of zero makes that product zero, and read then goes from head straight to tail without
  // ever dividing by the filler's size.
  RepeatFile(std::string head, std::string filler, std::size_t count,
             std::string tail)
      : head_(std::move(head)),
        filler_(std::move(filler)),
        count_(count),
        tail_(std::move(tail)) {}

  // Fills the buffer across part borders, so *got falls short of size only when the tail has run
  // out, and a further call gives 0 bytes. It always succeeds and leaves the error string alone.
  bool read(char* buffer, std::size_t size, std::size_t* got,
            std::string*) override {
    *got = 0;
    // One pass copies from one part at most; the loop goes on with the next part until the buffer
    // is full.
    while (*got < size) {
      // The tail is the default, and the two branches below replace it while the position is still
      // within the head or the filler.
      const std::string* part = &tail_;
      std::size_t at = at_;
      // Within the head the position is used as it is. Past it, the next condition subtracts the
      // head's size as a side effect, so both later branches work with a position counted from the
      // start of the filler.
      if (at < head_.size()) {
        part = &head_;
      } else if ((at -= head_.size()) < filler_.size() * count_) {
        part = &filler_;
        // Folds the position into the single stored copy. With a head of 20 bytes and a filler of
        // 1024, file position 2100 is 2080 after the head, and 2080 % 1024 gives byte 32 of the
        // filler.
        at %= filler_.size();
      } else {
        // Now counted from the tail's start. With an 11-byte head and 100,000 fillers of 11 bytes,
        // the tail begins at file position 1,100,011.
        at -= filler_.size() * count_;
      }
      // copy stops at the end of the part or of the buffer, whichever comes first. It would throw
      // for a start beyond the part's size, but the position grows just by what was copied, so in
      // the tail it reaches the size and never passes it.
      const std::size_t n = part->copy(buffer + *got, size - *got, at);
      // Zero bytes can only mean the end of the tail: in the head and the filler the position is
      // below the part's size, and the loop condition leaves room in the buffer.
      if (n == 0) break;
      *got += n;
      // Kept between calls, so the next read goes on where this one stopped, whatever buffer sizes
      // the reader picks.
      at_ += n;
    }
    // Reaching the end is no failure; the reader learns of it from the short count.
    return true;
  }

 private:
  std::string head_;
  std::string filler_;
  // How often filler_ comes in the file, not how often it is stored.
  std::size_t count_;
  std::string tail_;
  // Position in the whole made-up file, from 0 up to head, repeated filler and tail together.
  std::size_t at_ = 0;
};

// A mount as one text, to compare in a table: "C: dir /dos, line 2",
// with ", read-only" and, for an image that is no FAT volume, its reason.
std::string describe(const DosboxMount& mount) {
  // Indexed by the numeric value of mount.kind, without a check, so these words have to stay in
  // the order of that enumeration and a new kind needs a word here.
  static const char* const kKinds[] = {"dir", "image", "not FAT"};
  // The count of 1 turns the drive's character into a string, so that + joins text and does no
  // arithmetic on a character.
  std::string text = std::string(1, mount.drive) + ": " +
                     kKinds[static_cast<int>(mount.kind)] + " " +
                     mount.host_path + ", line " + std::to_string(mount.line);
  if (mount.read_only) text += ", read-only";
  // Only added when there is a reason, so a mount without one ends at its line number or at ",
  // read-only".
  if (!mount.not_fat.empty()) text += ": " + mount.not_fat;
  return text;
}

// Keeps the order of the mounts, so a table row also fails when the right drives come in the wrong
// order.
std::vector<std::string> describe(const std::vector<DosboxMount>& mounts) {
  std::vector<std::string> texts;
  for (const DosboxMount& mount : mounts) texts.push_back(describe(mount));
  return texts;
}

// Gives each warning as "line: text", such as "2: directory ..." after its prefix. The number is
// all it says of the place; which file it belongs to has to be checked apart.
std::vector<std::string> describe(const std::vector<DosboxWarning>& warnings) {
  std::vector<std::string> texts;
  for (const DosboxWarning& warning : warnings) {
    texts.push_back(std::to_string(warning.line) + ": " + warning.text);
  }
  return texts;
}

// An ISO 9660 volume, as far as a reader looks into it.
const std::string kIsoImage = std::string(32769, '\0') + "CD001";

// A disk of cylinders whose partition table's first entry, of type, holds
// a FAT volume from its second track: over 2,880 KiB unless one cylinder.
std::string partitioned_disk(std::uint8_t type, bool fat32,
                             std::uint64_t cylinders = 6) {
  // Sectors in a track. With 16 heads a cylinder has 1008 sectors, so the default 6 cylinders make
  // 6048 sectors or 3024 KiB, above the 2,880 KiB border, while one cylinder makes 504 KiB, below
  // it.
  constexpr std::uint64_t kTrack = 63;
  // Sized in whole cylinders of 16 heads and 63 sectors, so that the missing-geometry warning
  // cannot hide the one that a row is after. The entry's start and the boot sector share kTrack
  // and must move together.
  return HandMadeDisk(cylinders * 16 * kTrack)
      .entry(0, 0, type, kTrack, 961)
      .boot_sector(kTrack, fat32)
      .bytes();
}

// A fake whose files open as images too.
class ImagesFileSystem : public FakeFileSystem {
 public:
  // Serves a path found among the fake's files from the bytes held there, whether or not writing
  // is asked for, and leaves any other path to the base class. Rows that depend on an image's
  // content, such as those under /lim, need this.
  std::unique_ptr<ImageFile> open_image(const std::string& path,
                                        bool for_writing,
                                        std::string* err) override {
    // The same map that add_file fills for plain reading, so one call of add_file makes a path
    // readable both as a file and as an image.
    const auto file = files.find(path);
    if (file == files.end()) {
      // The base class decides what opening an unknown path gives, including the text in err.
      return FakeFileSystem::open_image(path, for_writing, err);
    }
    return std::make_unique<MemoryImage>(file->second, false);
  }
};

// The host that the table's lines run on, made once: what each row's lines
// mount is there, and what they refuse is not.
ImagesFileSystem* table_host() {
  // Built on the first call and then handed out again. It is never deleted, so the pointer stays
  // good for every test, and nothing a test changes in it would be undone for the next.
  static ImagesFileSystem* const fs = [] {
    auto* host = new ImagesFileSystem;
    // Paths absent here count as much as those present: /home/me/a and /x/f% are expected to be
    // reported as missing directories. Names such as "/-t", "/open quote" and "/work/-ro" are
    // there for the quoting rows, and /x/dir.img is a directory in spite of its ending, for
    // imgmount to refuse.
    for (const char* dir : {"/dos",
                            "/a",
                            "/b",
                            "/d",
                            "/e",
                            "/f",
                            "/g",
                            "/h",
                            "/yes",
                            "/cd",
                            "/games",
                            "/my",
                            "/media/cdrom",
                            "/home/me/dos",
                            "/home/me/dos games",
                            "/home/me/a b",
                            "/-t",
                            "/open quote",
                            "/work/dos",
                            "/work/games/x",
                            "/work/relative",
                            "/work/-ro",
                            "/x/c/disks/sub",
                            "/x/d",
                            "/x/e",
                            "/x/f",
                            "/x/g",
                            "/x/h",
                            "/x/dir.img",
                            "/x/c/bin",
                            "/x/c/Games"}) {
      host->add_directory(dir);
    }
    // Files to be mounted by host path or, for those under /x/c, also by DOS path once C: is
    // mounted there. /x/afile has no image ending, yet imgmount is expected to take it and mount
    // to refuse it.
    for (const char* file :
         {"/img/icons.img", "/e.img", "/floppy.img", "/d.img", "/h.img",
          "/my images/x.img", "/home/me/img/e.img", "/work/img/f.img",
          "/raw.img", "/hdd.img", "/boot.img", "/x/fl.img", "/x/afile",
          "/x/c/disks/d.img", "/x/c/disks/sub/e.img", "/x/c/disks/F.IMG",
          "/game.cue"}) {
      // Empty on purpose of the lookup alone: rows that mount these expect no remark on geometry
      // or partitions. Giving one of them content could add a warning to such rows.
      host->add_file(file, "");
    }
    for (const char* iso :
         {"/game.iso", "/g.iso", "/x/cd1.iso", "/x/cd2.iso"}) {
      // The image has "CD001" at byte 32769, which is 16 sectors of 2048 bytes plus one: the
      // identifier of the first volume descriptor, after its type byte. /x/fl.img has no such
      // mark, and -t iso on it is expected to be refused.
      host->add_file(iso, kIsoImage);
    }
    // "mount e /" is 9 bytes, so with kDosboxMaxLine - 9 letters after it the line is exactly as
    // long as the limit. The row over_long_lines expects that line to be taken, which it can be
    // only if this directory is there.
    host->add_directory("/" + std::string(kDosboxMaxLine - 9, 'e'));
    // Mixed case in both names, while the rows ask for c:\games\icons.img and ICONS.IMG. The
    // expected mounts show the host's spelling, /x/c/Games/Icons.Img.
    host->add_file("/x/c/Games/Icons.Img", "");
    host->add_file("/x/c/DRIVES.BAT", "@echo off\r\nmount %1 %2\r\n");
    // Lies outside the current directory, so plain "tools" finds it only after the row has added
    // C:\BIN to PATH. As it runs without call, the line after it in [autoexec] is expected never
    // to run.
    host->add_file("/x/c/bin/Tools.bat", "mount f /x/f\r\n");
    host->add_file("/x/c/bad.bat", "goto nowhere\r\nmount f /x/f\r\n");
    // Calls itself, which has no end to follow. The reader reports it and stops, so the row's
    // later "mount d /x/d" gives neither a drive nor a warning.
    host->add_file("/x/c/loop.bat", "call loop\r\n");
    host->add_file("/x/c/broken.bat", "mount f /x/f\r\n");
    // The read fails after "mou", before a whole line is there, so F: must not be mounted and the
    // warning carries the fake's error text.
    host->read_error_after["/x/c/broken.bat"] = 3;
    // 2880 sectors are 1440 KiB and no multiple of the 1008 sectors in a cylinder. With -t floppy
    // the image mounts without a remark; without it and without -size it draws the warning about
    // geometry.
    host->add_file("/lim/floppy.img",
                   HandMadeDisk(2880).boot_sector(0).bytes());
    // One sector more than 2,880 KiB, which is 5760 sectors of 512 bytes. With -size the geometry
    // is given, so what remains to report is the size itself, in one wording for a hard disk and
    // another for -t floppy.
    host->add_file("/lim/big.img", HandMadeDisk(5761).boot_sector(0).bytes());
    // The good case among these images: partitioned, FAT16, whole cylinders and 3024 KiB, so it
    // mounts as C: with no warning and no -size.
    host->add_file("/lim/fat16.img", partitioned_disk(fat::kTypeFat16, false));
    // Differs from fat16.img in its type and boot sector, not in size, so the FAT32 volume is the
    // one thing left to report.
    host->add_file("/lim/fat32.img",
                   partitioned_disk(fat::kTypeFat32Lba, true));
    // Has a FAT boot sector but a partition type of another system, so the expected warning has to
    // come from the type in the table.
    host->add_file("/lim/linux.img", partitioned_disk(kOtherSystemType, false));
    // One cylinder, 504 KiB: the geometry is whole, but a partition table in so small an image is
    // reported. The row then mounts a directory on the same letter, which is expected to win as in
    // DOSBox 0.74.
    host->add_file("/lim/small.img",
                   partitioned_disk(fat::kTypeFat16, false, 1));
    // Names GAME.BIN while the file on the host is game.bin. By host path the case has to match
    // and the sheet is refused; once /cd is drive C: and current, the same line is expected to
    // mount.
    host->add_file("/cd/Game.cue",
                   "FILE \"GAME.BIN\" BINARY\r\n  TRACK 01 MODE1/2048\r\n");
    // A lowercase keyword, a name without quotes and a REM line before it, all of which the reader
    // has to accept. The name's case matches the host's file, so this sheet mounts by host path.
    host->add_file("/cd/ok.cue", "REM x\r\nfile game.bin BINARY\r\n");
    host->add_file("/cd/game.bin", kIsoImage);
    // A dynamic VHD's first sector: its footer's copy.
    std::string vhd(3 * 512, '\0');
    // The mark that opens a VHD footer. A dynamic disk repeats the footer at its start, which is
    // where a reader of the first sector meets it.
    vhd.replace(0, 8, "conectix");
    // The last byte of the footer's disk type, a big-endian number of four bytes at offset 60; 3
    // is the dynamic type. Without it the image would not be the dynamic VHD that the row's
    // warning speaks of.
    vhd[63] = 3;
    host->add_file("/lim/dynamic.vhd", vhd);
    return host;
  }();
  return fs;
}

// Makes the host description that the reader needs, with one fake serving both as files and as
// images. It holds bare pointers, so fs has to outlive each use. The dosbox field keeps its
// default, which lets the text itself name its DOSBox.
DosboxHost host_of(FakeFileSystem* fs) {
  DosboxHost host;
  host.files = fs;
  host.images = fs;
  host.home = kHome;
  host.current_directory = kCurrent;
  return host;
}

// Reads the texts one after the other, as dosbox -conf runs them, each
// named after its place: "1.conf", "2.conf".
DosboxAutoexec read_texts(const std::vector<std::string>& texts,
                          std::size_t piece, FakeFileSystem* fs,
                          const std::string& home = kHome,
                          const std::string& current = kCurrent) {
  // Home and current directory are set again from the arguments, since host_of fills in the usual
  // two. Empty strings reach the reader as they are and stand for directories that are not known.
  DosboxHost host = host_of(fs);
  host.home = home;
  host.current_directory = current;
  // One result for all the texts: the drives, the current drive and an exit from an earlier text
  // act on the later ones through it.
  DosboxAutoexec autoexec;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Hands the text over in pieces of the given size; SIZE_MAX lets a read take as much as its
    // buffer holds.
    PieceFile file(texts[i], piece);
    std::string err;
    // Places count from 1, so texts[0] becomes "1.conf". A failure is reported with its reason,
    // but as an EXPECT it does not stop the loop, and the remaining texts are still read.
    EXPECT_TRUE(read_dosbox_autoexec(&file, std::to_string(i + 1) + ".conf",
                                     host, &autoexec, &err))
        << err;
  }
  return autoexec;
}

// The short way for a single text on the shared disk. Its file is named "1.conf".
DosboxAutoexec read_text(const std::string& text, std::size_t piece,
                         const std::string& home = kHome,
                         const std::string& current = kCurrent) {
  return read_texts({text}, piece, table_host(), home, current);
}

// One row: a configuration text and what has to come of it. A refused line leaves its letter free,
// so rows can try the same letter several times and let the last line show that it was not taken.
struct AutoexecCase {
  // Becomes part of the test's name through case_label. GoogleTest needs those names to differ, so
  // a new row needs a label of its own.
  const char* label;
  // A std::string and not a char pointer, since the row garbage_bytes has zero bytes in its text,
  // written with the s suffix so that they do not end it.
  std::string text;
  // The drives mounted at the end, as describe writes them, in the order they were mounted. A
  // drive that -u took away is not listed, and a letter mounted again appears with its later line.
  std::vector<std::string> mounts;
  // In the order they were given, with line numbers of the [autoexec] text. A warning from within
  // a batch file starts with the calling line and then names the batch file and its own line.
  std::vector<std::string> warnings;
};

// Needs no set-up: each test gets a fresh result from read_text, and the disk it shares is only
// read.
class DosboxAutoexecTest : public testing::TestWithParam<AutoexecCase> {};

// The same drives and warnings whether the text comes byte by byte, in
// pieces that cut lines anywhere, or whole.
TEST_P(DosboxAutoexecTest, GivesTheMountsAndWarnings) {
  // GoogleTest keeps the row for the length of the test, so a reference will do.
  const AutoexecCase& c = GetParam();
  // Pieces of 1 split each CR LF pair and each word, pieces of 5 cut at shifting places, and
  // SIZE_MAX gives as much as a read asks for. A reader that lost its state between two reads
  // would differ in one of them.
  for (std::size_t piece : {std::size_t{1}, std::size_t{5}, SIZE_MAX}) {
    // Without the piece size in the trace, a failure could not be told from the same row's failure
    // at another size.
    SCOPED_TRACE("read in pieces of " + std::to_string(piece));
    const DosboxAutoexec autoexec = read_text(c.text, piece);
    EXPECT_EQ(describe(autoexec.mounts), c.mounts);
    EXPECT_EQ(describe(autoexec.warnings), c.warnings);
    // The two comparisons above see kept warnings alone, so this makes sure that no row gives more
    // of them than are kept.
    EXPECT_EQ(autoexec.warnings_left_out, 0u);
  }
}

// Follows the resolved path, as in "2: drive C: is /work/dos" + kRelative. The mount still takes
// place; the warning only tells the user on what it rests.
const std::string kRelative =
    ": a relative path is taken from the current directory, which may not be "
    "the one that DOSBox starts in";
// Goes between a line number and the reason: "2" + kRefuses + "directory /x/missing doesn't
// exist". A line with this warning mounts nothing.
const std::string kRefuses = ": DOSBox refuses this line: ";
// Stands with kCan around a reason: "7" + kCannot + "a FAT32 volume" + kCan. Unlike a refused
// line, such a line is expected to mount its image when the DOSBox is not known to be 0.74.
const std::string kCannot = ": DOSBox 0.74 cannot mount this image (";
const std::string kCan = "); DOSBox Staging and DOSBox-X can";
// DOSBox's own message, quotes included. Rows add the letters concerned, such as ": F: is not next
// to D:".
const std::string kApart =
    "\"MSCDEX: Failure: Drive-letters of multiple CDRom-drives have to be "
    "continuous.\"";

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
                     "@ ImgMount e: /e.img -T floppy -FS fat\n"
                     "\t Mount    f   /f \t\n",
                     {"C: dir /dos, line 2", "E: image /e.img, line 3",
                      "F: dir /f, line 4"},
                     {}},
        AutoexecCase{"option_values_are_case_sensitive",
                     "[autoexec]\n"
                     "imgmount c /e.img -t HDD\n"
                     "imgmount c /e.img -fs FAT\n"
                     "mount c /cd -t CDROM\n"
                     "mount c /cd -T cdrom\n",
                     {"C: dir /cd, line 5, read-only"},
                     {"2" + kRefuses +
                          "type \"HDD\" is unsupported (-t takes hdd, floppy, "
                          "iso or cdrom, in small letters)",
                      "3" + kRefuses +
                          "format \"FAT\" is unsupported (-fs takes fat, iso "
                          "or none, in small letters)",
                      "4" + kRefuses +
                          "illegal type CDROM (-t takes dir, floppy or cdrom, "
                          "in small letters)"}},
        AutoexecCase{"valued_options_anywhere",
                     "[autoexec]\n"
                     "mount -t cdrom d /cd -usecd 0\n"
                     "imgmount -t floppy -size 512,18,2,80 a /floppy.img\n"
                     "mount -freesize 100 g /games -label games -nocachedir\n"
                     "imgmount h -t hdd /h.img -fs fat\n"
                     "mount e /e -t\n",
                     {"D: dir /cd, line 2, read-only",
                      "A: image /floppy.img, line 3", "G: dir /games, line 4",
                      "H: image /h.img, line 5", "E: dir /e, line 6"},
                     {}},
        AutoexecCase{"other_options_before_the_letter_or_the_path",
                     "[autoexec]\n"
                     "mount d -label X /d\n"
                     "mount -label X d /d\n"
                     "mount -nocachedir d /d\n"
                     "mount d -u\n"
                     "mount -freesize d /d\n"
                     "imgmount d /d.img -t floppy -size\n"
                     "mount d /d\n",
                     {"D: dir /d, line 8"},
                     {"2" + kRefuses + "directory /work/-label doesn't exist",
                      "3" + kRefuses +
                          "\"-label\" is no drive letter (mount shows its "
                          "usage)",
                      "4" + kRefuses +
                          "\"-nocachedir\" is no drive letter (mount shows "
                          "its usage)",
                      "5" + kRefuses + "directory /work/-u doesn't exist",
                      "6" + kRefuses +
                          "\"/d\" is no drive letter (mount shows its "
                          "usage)",
                      "7" + kRefuses +
                          "several image files are only for CD images (-t "
                          "iso)"}},
        AutoexecCase{"refused_line_takes_no_letter",
                     "[autoexec]\n"
                     "mount d /x/missing\n"
                     "mount d /x/d\n"
                     "imgmount e /x/fl.img -fs none\n"
                     "imgmount e /x/fl.img -t iso\n"
                     "imgmount e /x/missing.img\n"
                     "imgmount e /x/fl.img -t floppy\n",
                     {"D: dir /x/d, line 3", "E: image /x/fl.img, line 7"},
                     {"2" + kRefuses + "directory /x/missing doesn't exist",
                      "4" + kRefuses +
                          "\"Must specify drive number (0 or 3) to mount "
                          "image at (0,1=fda,fdb;2,3=hda,hdb).\": -fs none "
                          "mounts an image only as a BIOS disk, not as a "
                          "drive",
                      "5" + kRefuses +
                          "\"Could not load image file: /x/fl.img\": it holds "
                          "no ISO 9660 volume",
                      "6" + kRefuses +
                          "\"The image must be on a host or local drive.\": "
                          "/x/missing.img is neither a host file nor on a "
                          "drive mounted as a directory"}},
        AutoexecCase{"mount_of_a_file_and_imgmount_of_a_directory",
                     "[autoexec]\n"
                     "mount c /x/afile\n"
                     "imgmount d /x/dir.img\n"
                     "mount c /x/dir.img\n"
                     "imgmount d /x/afile\n",
                     {"C: dir /x/dir.img, line 4", "D: image /x/afile, line 5"},
                     {"2" + kRefuses + "/x/afile isn't a directory",
                      "3" + kRefuses +
                          "/x/dir.img is a directory: to mount "
                          "directories, use the MOUNT command, not the "
                          "IMGMOUNT command"}},
        AutoexecCase{"mount_programs_by_other_names",
                     "[autoexec]\n"
                     "mount.com c /x/c\n"
                     "Z:\\MOUNT.COM d /x/d\n"
                     "z:mount e /x/e\n"
                     "z:\\imgmount f /x/fl.img -t floppy\n"
                     "IMGMOUNT.COM g /g.iso -t iso\n"
                     "call mount h /x/h\n"
                     "if exist c:\\x.txt mount i /x/f\n"
                     "call mount.bat\n",
                     {"C: dir /x/c, line 2", "D: dir /x/d, line 3",
                      "E: dir /x/e, line 4", "F: image /x/fl.img, line 5",
                      "G: not FAT /g.iso, line 6, read-only: an ISO image (-t "
                      "iso)",
                      "H: dir /x/h, line 7"},
                     {"8: an if line is not followed: whether DOSBox mounts, "
                      "jumps or calls here depends on its condition",
                      "9: DOSBox finds no batch file mount.bat here: "
                      "\"Illegal command: mount.bat.\""}},
        AutoexecCase{"extra_words_on_imgmount",
                     "[autoexec]\n"
                     "imgmount c /x/fl.img -t floppy -ro\n"
                     "imgmount c /hdd.img -size 512, 63, 16, 20\n"
                     "imgmount c /x/fl.img /floppy.img -t floppy\n"
                     "imgmount d /x/cd1.iso /x/cd2.iso -t iso\n",
                     {"D: not FAT /x/cd1.iso, line 5, read-only: an ISO image "
                      "(-t iso)"},
                     {"2" + kRefuses +
                          "several image files are only for CD images (-t "
                          "iso)",
                      "3" + kRefuses +
                          "several image files are only for CD images (-t "
                          "iso)",
                      "4" + kRefuses +
                          "several image files are only for CD images (-t "
                          "iso)"}},
        AutoexecCase{
            "image_by_dos_path",
            "[autoexec]\n"
            "mount c /x/c\n"
            "imgmount d c:\\disks\\d.img -t floppy\n"
            "c:\n"
            "cd disks\\sub\n"
            "imgmount e e.img -t floppy\n"
            "cd\\nowhere\n"
            "imgmount f ..\\F.IMG -t floppy\n"
            "imgmount g c:\\disks\\g.img\n"
            "imgmount h d:\\x.img\n"
            "imgmount h x:\\x.img\n",
            {"C: dir /x/c, line 2", "D: image /x/c/disks/d.img, line 3",
             "E: image /x/c/disks/sub/e.img, line 6",
             "F: image /x/c/disks/F.IMG, line 8"},
            {"9" + kRefuses +
                 "\"Image file not found.\": no c:\\disks\\g.img on the "
                 "host or on its drive",
             "10" + kRefuses +
                 "\"The image must be on a host or local drive.\": drive D: "
                 "is itself an image",
             "11" + kRefuses +
                 "\"The image must be on a host or local drive.\": x:\\x.img "
                 "is neither a host file nor on a drive mounted as a "
                 "directory"}},
        AutoexecCase{"goto_menu_as_gog_writes_it",
                     "[autoexec]\n"
                     "mount c /x/c\n"
                     "goto Start\n"
                     "mount d /x/d\n"
                     ":START\n"
                     ":Menu\n"
                     "echo 1) Play\n"
                     "if errorlevel 1 goto play\n"
                     "goto menu\n"
                     ":play\n"
                     "mount d /x/e\n",
                     {"C: dir /x/c, line 2"},
                     {"8: an if line is not followed: whether DOSBox mounts, "
                      "jumps or calls here depends on its condition",
                      "9: goto menu goes back to a line that ran: what DOSBox "
                      "mounts after it depends on the run"}},
        AutoexecCase{"goto_label_ends_at_a_blank_or_equals_sign",
                     "[autoexec]\n"
                     "mount c /a\n"
                     "goto :SECOND extra words\n"
                     "mount c /b\n"
                     ":second=x\n"
                     "mount d /d\n"
                     "goto second=x\n"
                     "mount e /e\n",
                     {"C: dir /a, line 2", "D: dir /d, line 6"},
                     {"7: DOSBox says \"GOTO: Label second=x not found.\" and "
                      "runs no further line, unless a later file has the "
                      "label"}},
        AutoexecCase{"variables_that_set_gives",
                     "[autoexec]\n"
                     "set GameDir=/x\n"
                     "set G2=%gamedir%/d\n"
                     "mount c %GAMEDIR%/c\n"
                     "mount d %g2%\n"
                     "mount e %NOTSET%/x/e\n"
                     "mount f /x/f%%\n"
                     "%G2% mount g /g\n"
                     "set g2=\n"
                     "mount g %G2%/games\n"
                     "set a b=/h\n"
                     "mount h %A B%\n"
                     "set /p X=/x/f\n"
                     "mount i %/P X%\n",
                     {"C: dir /x/c, line 4", "D: dir /x/d, line 5",
                      "E: dir /x/e, line 6", "G: dir /games, line 10",
                      "H: dir /h, line 12", "I: dir /x/f, line 14"},
                     {"7" + kRefuses + "directory /x/f% doesn't exist"}},
        AutoexecCase{"batch_files_on_a_drive",
                     "[autoexec]\n"
                     "mount c /x/c\n"
                     "c:\n"
                     "call c:\\drives.bat d /x/d\n"
                     "CALL Drives e \"/home/me/a b\"\n"
                     "set PATH=%PATH%;C:\\BIN\n"
                     "tools\n"
                     "mount g /x/g\n",
                     // %2 is the argument without its quotes.
                     {"C: dir /x/c, line 2", "D: dir /x/d, line 4",
                      "F: dir /x/f, line 7"},
                     {"5: C:\\DRIVES.BAT, line 2: DOSBox refuses this line: "
                      "directory /home/me/a doesn't exist",
                      "8: DOSBox never runs this line: it follows "
                      "C:\\BIN\\TOOLS.BAT, run without call, which does not "
                      "come back, on line 7"}},
        AutoexecCase{"batch_files_that_are_not_followed",
                     "[autoexec]\n"
                     "mount c /x/c\n"
                     "c:\n"
                     "call bad\n"
                     "call broken\n"
                     "call nothere.bat\n"
                     "call loop\n"
                     "mount d /x/d\n",
                     {"C: dir /x/c, line 2"},
                     {"4: C:\\BAD.BAT, line 1: DOSBox says \"GOTO: Label "
                      "nowhere not found.\" and leaves C:\\BAD.BAT",
                      "5: the batch file C:\\BROKEN.BAT cannot be read, so "
                      "what it mounts is not known: fake read error",
                      "6: DOSBox finds no batch file nothere.bat here: "
                      "\"Illegal command: nothere.bat.\"",
                      "7: C:\\LOOP.BAT, line 1: C:\\LOOP.BAT runs again "
                      "inside itself: what DOSBox mounts after it depends on "
                      "the run"}},
        AutoexecCase{
            "dos_path_in_any_case",
            "[autoexec]\n"
            "mount c /x/c\n"
            "imgmount d c:\\games\\icons.img -t floppy\n"
            "mount a /x/d -t floppy\n"
            "c:\n"
            "b:\n"
            "cd disks\n"
            "cd \\GAMES\n"
            "imgmount e ICONS.IMG -t floppy\n",
            {"C: dir /x/c, line 2", "D: image /x/c/Games/Icons.Img, line 3",
             "A: dir /x/d, line 4", "E: image /x/c/Games/Icons.Img, line 9"},
            {}},
        AutoexecCase{"cue_sheet_whose_file_dosbox_finds",
                     "[autoexec]\n"
                     "imgmount d /cd/Game.cue -t iso\n"
                     "imgmount d /cd/ok.cue -t iso\n"
                     "mount c /cd\n"
                     "c:\n"
                     "imgmount e /cd/Game.cue -t iso\n",
                     {"D: not FAT /cd/ok.cue, line 3, read-only: an ISO image "
                      "(-t iso)",
                      "C: dir /cd, line 4",
                      "E: not FAT /cd/Game.cue, line 6, read-only: an ISO "
                      "image (-t iso)"},
                     {"2" + kRefuses +
                      "\"Could not load image file: /cd/Game.cue\": its file "
                      "GAME.BIN is not there in that case"}},
        AutoexecCase{
            "cdrom_letters_next_to_each_other",
            "[autoexec]\n"
            "mount d /cd -t cdrom\n"
            "mount f /x/f -t cdrom\n"
            "imgmount c /game.iso -t iso\n"
            "imgmount e /g.iso -t iso\n"
            "mount -u d\n"
            "mount -u c\n"
            "mount g /x/g -t cdrom\n",
            {"D: dir /cd, line 2, read-only",
             "E: not FAT /g.iso, line 5, read-only: an ISO image (-t "
             "iso)"},
            {"3" + kRefuses + kApart + ": F: is not next to D:",
             "6" + kRefuses + kApart + ": D: stands between two CD-ROM drives",
             "8" + kRefuses + kApart + ": G: is not next to D: to E:"}},
        AutoexecCase{
            "images_that_dosbox_074_cannot_mount",
            "[autoexec]\n"
            "imgmount a /lim/floppy.img -t floppy\n"
            "imgmount c /lim/fat16.img\n"
            "imgmount d /lim/floppy.img\n"
            "imgmount e /lim/big.img -size 512,63,16,6\n"
            "imgmount f /lim/big.img -t floppy\n"
            "imgmount g /lim/fat32.img\n"
            "imgmount h /lim/linux.img -t hdd\n"
            "imgmount i /lim/small.img\n"
            "mount i /x/d\n"
            "imgmount j /lim/dynamic.vhd -size 512,63,16,1\n",
            {"A: image /lim/floppy.img, line 2",
             "C: image /lim/fat16.img, line 3",
             "D: image /lim/floppy.img, line 4",
             "E: image /lim/big.img, line 5", "F: image /lim/big.img, line 6",
             "G: image /lim/fat32.img, line 7",
             "H: image /lim/linux.img, line 8", "I: dir /x/d, line 10",
             "J: image /lim/dynamic.vhd, line 11"},
            {"4" + kCannot +
                 "no geometry: not a whole number of cylinders of 16 heads "
                 "and 63 sectors, and no -size" +
                 kCan,
             "5" + kCannot +
                 "a FAT volume without a partition table over 2,880 KiB" + kCan,
             "6" + kCannot + "-t floppy over 2,880 KiB" + kCan,
             "7" + kCannot + "a FAT32 volume" + kCan,
             "8" + kCannot + "the first partition is not FAT" + kCan,
             "9" + kCannot +
                 "a partition table in an image of 2,880 KiB or less" + kCan,
             "10: drive I: is this line's, as DOSBox 0.74 takes it; DOSBox "
             "Staging and DOSBox-X keep the image of line 9",
             "11: DOSBox 0.74 reads this dynamic VHD wrongly, the file's own "
             "bytes as the disk; Staging and DOSBox-X do not"}},
        AutoexecCase{
            "file_written_by_dosbox_074",
            "# This is the configuration file for DOSBox 0.74-3. (Please use "
            "the latest version of DOSBox)\n"
            "[autoexec]\n"
            "imgmount c /lim/fat32.img\n"
            "mount c /x/c\n"
            "imgmount d /lim/floppy.img\n",
            {"C: dir /x/c, line 4"},
            {"3" + kRefuses +
                 "\"Can't create drive from file.\": DOSBox 0.74 cannot mount "
                 "this image (a FAT32 volume)",
             "5" + kRefuses +
                 "\"Could not extract drive geometry from image.\": DOSBox "
                 "0.74 cannot mount this image (no geometry: not a whole "
                 "number of cylinders of 16 heads and 63 sectors, and no "
                 "-size)"}},
        AutoexecCase{
            "file_written_by_dosbox_staging",
            "# This is the configuration file for DOSBox Staging (0.81.0).\n"
            "# This is the configuration file for DOSBox 0.74-3.\n"
            "[autoexec]\n"
            "imgmount c /lim/fat32.img\n"
            "mount c /x/c\n",
            {"C: image /lim/fat32.img, line 4"},
            {"4" + kCannot + "a FAT32 volume" + kCan,
             "5" + kRefuses + "drive C: is mounted already, by line 4"}},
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
                     {"2" + kRefuses +
                          "\"\tc\" is no drive letter (mount shows its usage)",
                      "3" + kRefuses +
                          "\"d\t/d\" is no drive letter (mount shows its "
                          "usage)"}},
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
        AutoexecCase{"relative_paths",
                     "[autoexec]\n"
                     "mount c dos\n"
                     "mount d .\n"
                     "mount e ./././games/x\n"
                     "imgmount f img/f.img\n",
                     {"C: dir /work/dos, line 2", "D: dir /work, line 3",
                      "E: dir /work/games/x, line 4",
                      "F: image /work/img/f.img, line 5"},
                     {"2: drive C: is /work/dos" + kRelative,
                      "3: drive D: is /work" + kRelative,
                      "4: drive E: is /work/games/x" + kRelative,
                      "5: drive F: is /work/img/f.img" + kRelative}},
        AutoexecCase{"first_mount_of_a_letter_wins",
                     "[autoexec]\n"
                     "mount c /a\n"
                     "mount C: /b\n"
                     "imgmount c /d.img\n"
                     "mount z /z\n",
                     {"C: dir /a, line 2"},
                     {"3" + kRefuses + "drive C: is mounted already, by line 2",
                      "4" + kRefuses + "drive C: is mounted already, by line 2",
                      "5" + kRefuses + "drive Z: is DOSBox's own drive"}},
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
                     "imgmount g /g.iso -t hdd -fs iso\n"
                     "imgmount 2 /hdd.img -size 512,63,16,142 -fs none\n"
                     "imgmount 0: /boot.img -t floppy\n",
                     {"D: dir /media/cdrom, line 2, read-only",
                      "E: not FAT /game.iso, line 3, read-only: an ISO image "
                      "(-t iso)",
                      "F: not FAT /game.cue, line 4, read-only: a CD-ROM "
                      "image (-t cdrom)",
                      "G: not FAT /g.iso, line 5, read-only: an ISO image "
                      "(-fs iso)"},
                     {}},
        AutoexecCase{"types_that_dosbox_refuses",
                     "[autoexec]\n"
                     "mount c /dos -t iso\n"
                     "imgmount d /d.img -t ram\n"
                     "imgmount e /e.img -fs ntfs\n"
                     "mount c /dos -t overlay\n"
                     "mount c /dos\n",
                     {"C: dir /dos, line 6"},
                     {"2" + kRefuses +
                          "illegal type iso (-t takes dir, floppy or cdrom, "
                          "in small letters)",
                      "3" + kRefuses +
                          "type \"ram\" is unsupported (-t takes hdd, floppy, "
                          "iso or cdrom, in small letters)",
                      "4" + kRefuses +
                          "format \"ntfs\" is unsupported (-fs takes fat, iso "
                          "or none, in small letters)",
                      "5" + kRefuses +
                          "illegal type overlay (-t takes dir, floppy or "
                          "cdrom, in small letters)"}},
        AutoexecCase{"comments_and_other_commands",
                     "[autoexec]\n"
                     "# mount c /no\n"
                     "   # mount c /no\n"
                     "rem mount c /no\n"
                     ":: mount c /no\n"
                     "echo mount c /no\n"
                     "c:\n"
                     "cd \\dos\n"
                     "menu.bat\n"
                     "call mount.bat\n"
                     "set PATH=Z:\\;C:\\DOS\n"
                     "mounted c /no\n"
                     "\\mount c /no\n"
                     "\n"
                     "   \t\n",
                     {},
                     {"9: DOSBox finds no batch file menu.bat here: \"Illegal "
                      "command: menu.bat.\"",
                      "10: DOSBox finds no batch file mount.bat here: "
                      "\"Illegal command: mount.bat.\""}},
        AutoexecCase{
            "sections",
            "mount a /before-any-section\n"
            "[sdl]\n"
            "fullscreen=false\n"
            "mount b /b\n"
            "[autoexec]\n"
            "mount c /yes\n"
            "[notes]\n"
            "[ethernet]\n"
            "[ide, primary]\n"
            "mount d /d\n"
            "[serial]\n"
            "mount e /e\n"
            "[autoexec\n"
            "mount f /f\n"
            "  [ AUTOEXEC ]  \n"
            "mount g /g\n"
            "[AUTOEXEC] more\n"
            "mount h /h\n",
            {"C: dir /yes, line 6", "D: dir /d, line 10", "H: dir /h, line 18"},
            {}},
        AutoexecCase{"cr_lf_line_ends",
                     "[autoexec]\r\n"
                     "mount c /dos\r\n"
                     "mount d \"/home/me/a b\"\r\n"
                     "imgmount e /e.img -t hdd\r\n",
                     {"C: dir /dos, line 2", "D: dir /home/me/a b, line 3",
                      "E: image /e.img, line 4"},
                     {}},
        AutoexecCase{"last_line_without_its_line_end",
                     "[autoexec]\nmount c /dos",
                     {"C: dir /dos, line 2"},
                     {}},
        AutoexecCase{"nothing_after_exit",
                     "[autoexec]\n"
                     "mount c /dos\n"
                     "EXIT\n"
                     "mount d /d\n"
                     "[autoexec]\n"
                     "call z:imgmount e /e.img\n",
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
                     "mount -cd\n"
                     "mount e \"\"\n",
                     {},
                     {"4" + kRefuses +
                          "mount C: names no directory (mount shows its usage)",
                      "5" + kRefuses +
                          "\"1\" is no drive letter (mount shows its usage)",
                      "6" + kRefuses +
                          "\"cd\" is no drive letter (mount shows its usage)",
                      "7" + kRefuses +
                          "\"Must specify file-image to mount.\": imgmount D: "
                          "names no image",
                      "8" + kRefuses +
                          "\"-t\" is no drive letter (mount shows its usage)",
                      "12" + kRefuses +
                          "mount E: names no directory (mount shows its "
                          "usage)"}},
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
                     // The shell drops the control characters of a line.
                     {"4" + kRefuses +
                          "\"/x\" is no drive letter (mount shows its usage)",
                      "6" + kRefuses +
                          "\"\xc3\xa9\" is no drive letter (mount shows its "
                          "usage)",
                      "10" + kRefuses +
                          "\"\" is no drive letter (mount shows its usage)"}},
        AutoexecCase{
            "over_long_lines",
            // DOSBox 0.74 would take none of the lines, as they overflow.
            "# This is the configuration file for DOSBox Staging (0.81.0).\n"
            "[autoexec]\n"
            "mount c /" +
                std::string(kDosboxMaxLine, 'x') +
                "\n"
                "# " +
                std::string(kDosboxMaxLine, 'x') +
                "\n"
                "echo " +
                std::string(kDosboxMaxLine, 'x') +
                "\n"
                "mount d /d" +
                std::string(kDosboxMaxLine, ' ') +
                "\n"
                "mount e /" +
                std::string(kDosboxMaxLine - 9, 'e') + "\n",
            {"D: dir /d, line 6",
             "E: dir /" + std::string(kDosboxMaxLine - 9, 'e') + ", line 7"},
            {"3: the line is longer than 4096 bytes: it is "
             "ignored"}},
        AutoexecCase{"autoexec_over_what_dosbox_074_holds",
                     "[autoexec]\n"
                     "mount c /dos\n"
                     "# " +
                         std::string(5000, 'x') +
                         "\n"
                         // 13 bytes and 4051: one more than DOSBox 0.74 takes.
                         "rem " +
                         std::string(4046, 'x') +
                         "\n"
                         "mount d /d\n",
                     {},
                     {"4: no line runs: [autoexec] passes the 4063 bytes of "
                      "DOSBox 0.74 here (\"SYSTEM:Autoexec.bat file "
                      "overflow\")"}}),
    case_label<AutoexecCase>);

// A second file's lines run after the first's, on the drives, current
// drive and exit that they left.
TEST(DosboxAutoexec, FilesRunOneAfterTheOther) {
  // The same disk as the table's, for /x/c and the image in its disks directory.
  FakeFileSystem* const fs = table_host();
  // The first text leaves C: mounted and current. The second's "mount d /d" comes before any
  // section and is not run, so D: stays free; "mount c /a" is refused, and "cd disks" then moves
  // within /x/c, where d.img is found. Its exit also holds for the third text.
  const DosboxAutoexec autoexec =
      read_texts({"[autoexec]\nmount c /x/c\nc:\n[sdl]\n",
                  "mount d /d\n[autoexec]\nmount c /a\ncd disks\n"
                  "imgmount d d.img -t floppy\nexit\n",
                  "[autoexec]\nmount e /e\n"},
                 SIZE_MAX, fs);
  EXPECT_EQ(describe(autoexec.mounts),
            (std::vector<std::string>{"C: dir /x/c, line 2",
                                      "D: image /x/c/disks/d.img, line 5"}));
  // An index from 0 into autoexec.files, so 1 means "2.conf". The line number alone would not tell
  // the two files apart.
  EXPECT_EQ(autoexec.mounts[1].file, 1u);
  // The third file is listed although exit kept it from mounting a thing.
  EXPECT_EQ(autoexec.files,
            (std::vector<std::string>{"1.conf", "2.conf", "3.conf"}));
  // Only the last file's warnings are kept, for the caller to name it.
  EXPECT_EQ(describe(autoexec.warnings),
            std::vector<std::string>{"2: DOSBox never runs this line: it "
                                     "follows exit, on line 6 of 2.conf"});
  // The refusal of C: in a second file could not be seen above, as the third text's warnings had
  // replaced it. Here the second text is the last, so it stays.
  const DosboxAutoexec again = read_texts(
      {"[autoexec]\nmount c /x/c\n", "[autoexec]\nmount c /a\n"}, SIZE_MAX, fs);
  // The leading 2 is a line of the file just read; the earlier mount lies in another file, and so
  // the text adds "of 1.conf".
  EXPECT_EQ(
      describe(again.warnings),
      std::vector<std::string>{"2" + kRefuses +
                               "drive C: is mounted already, by line 2 of "
                               "1.conf"});
}

// --dosbox-version wins over the DOSBox that the file names.
TEST(DosboxAutoexec, OptionWinsOverTheFilesDosbox) {
  // Built by hand and not through read_texts, which has no way to set host.dosbox.
  DosboxHost host = host_of(table_host());
  // Set before reading, as the reader looks at it while it follows the lines.
  host.dosbox = kDosbox074;
  // The two imgmount and mount lines compete for C:, so the letter's owner shows whose rules were
  // used: DOSBox 0.74 cannot mount the FAT32 image, while DOSBox-X can.
  PieceFile file(
      "# This is the configuration file for DOSBox-X (2024.03.01).\n"
      "[autoexec]\nimgmount c /lim/fat32.img\nmount c /x/c\n",
      SIZE_MAX);
  DosboxAutoexec autoexec;
  std::string err;
  ASSERT_TRUE(read_dosbox_autoexec(&file, "x.conf", host, &autoexec, &err))
      << err;
  // What the file says of itself is still recorded, even though it was not followed.
  EXPECT_EQ(autoexec.dosbox, kDosboxX);
  // The file's name and line, "x.conf:1", which says where the DOSBox was named.
  EXPECT_EQ(autoexec.dosbox_named_by, "x.conf:1");
  EXPECT_EQ(describe(autoexec.mounts),
            std::vector<std::string>{"C: dir /x/c, line 4"});
}

// A path that the host cannot look up is mounted, with the reason, since
// whether DOSBox would mount it cannot be known.
TEST(DosboxAutoexec, PathThatCannotBeLookedUp) {
  // A disk of its own, since the shared one must not gain a path that cannot be looked up.
  FakeFileSystem fs;
  // Looking for this path gives an error, which is something else than an answer that it is
  // missing: a missing directory is refused, this one is mounted with a warning.
  fs.unprobeable.insert("/locked");
  const DosboxAutoexec autoexec =
      read_texts({"[autoexec]\nmount c /locked\n"}, SIZE_MAX, &fs);
  EXPECT_EQ(describe(autoexec.mounts),
            std::vector<std::string>{"C: dir /locked, line 2"});
  // The fake's error text closes the warning, so the user sees why the lookup failed.
  EXPECT_EQ(describe(autoexec.warnings),
            std::vector<std::string>{
                "2: whether DOSBox mounts drive C: cannot be known: cannot "
                "look for /locked: fake I/O error"});
}

// A host whose paths DOSBox's users write with backslashes.
class WindowsFileSystem : public FakeFileSystem {
 public:
  // The reader learns from this which paths are absolute and how to join them; the same texts on a
  // host with slashes would be read as relative names.
  char path_separator() const override { return '\\'; }
};

// Covers drive letters, a server's share, ~ with either slash and relative names, with a home and
// a current directory that are Windows paths too.
TEST(DosboxAutoexec, WindowsPaths) {
  WindowsFileSystem fs;
  // Spelled as the expected mounts spell them. c:/dos has an entry beside C:\DOS because a path
  // written with a slash and small letters is expected to be kept that way.
  for (const char* dir : {"C:\\DOS", "C:\\work\\games", "C:\\Users\\me\\icons",
                          "\\\\server\\share", "C:\\work\\x", "c:/dos"}) {
    fs.add_directory(dir);
  }
  // Reached through "~/f.img": the slash after ~ is expected to become a backslash when the home
  // directory is put in front.
  fs.add_file("C:\\Users\\me\\f.img", "");
  // Each C++ string doubles the backslashes, so "\\\\server\\share" is \\server\share in the text.
  // That path and c:/dos count as absolute, while "games" and ".\x" are taken from C:\work.
  const DosboxAutoexec autoexec =
      read_texts({"[autoexec]\n"
                  "mount c C:\\DOS\n"
                  "mount d games\n"
                  "mount e ~\\icons\n"
                  "imgmount f ~/f.img\n"
                  "mount g \\\\server\\share\n"
                  "mount h .\\x\n"
                  "mount i c:/dos\n"},
                 SIZE_MAX, &fs, "C:\\Users\\me", "C:\\work");
  // "games" and ".\x" both end up under C:\work, the latter without its dot.
  EXPECT_EQ(describe(autoexec.mounts),
            (std::vector<std::string>{
                "C: dir C:\\DOS, line 2", "D: dir C:\\work\\games, line 3",
                "E: dir C:\\Users\\me\\icons, line 4",
                "F: image C:\\Users\\me\\f.img, line 5",
                "G: dir \\\\server\\share, line 6",
                "H: dir C:\\work\\x, line 7", "I: dir c:/dos, line 8"}));
  // Just the two relative lines warn. Paths from ~, from a drive letter or from a server do not
  // depend on the directory that DOSBox starts in.
  EXPECT_EQ(
      describe(autoexec.warnings),
      (std::vector<std::string>{"3: drive D: is C:\\work\\games" + kRelative,
                                "7: drive H: is C:\\work\\x" + kRelative}));
}

// Without a home or a current directory, the lines that need them mount
// nothing, and say so.
TEST(DosboxAutoexec, NoHomeOrCurrentDirectory) {
  // The two empty strings are the home and the current directory. The third mount uses an absolute
  // path and shows that reading goes on after the lines that fail.
  const DosboxAutoexec autoexec = read_text(
      "[autoexec]\n"
      "mount c ~/dos\n"
      "mount d dos\n"
      "mount e /e\n",
      SIZE_MAX, "", "");
  EXPECT_EQ(describe(autoexec.mounts),
            std::vector<std::string>{"E: dir /e, line 4"});
  // Both lines say that they are ignored, not that DOSBox refuses them: the host lacks the
  // knowledge, and DOSBox itself might well mount these.
  EXPECT_EQ(
      describe(autoexec.warnings),
      (std::vector<std::string>{
          "2: ~ stands for no home directory here: the line is ignored",
          "3: the relative path dos needs the current directory, which the "
          "host cannot say: the line is ignored"}));
}

// A failing configuration file makes the whole call fail, unlike a failing batch file, which gives
// a warning and lets the rest go on.
TEST(DosboxAutoexec, ReadErrorFails) {
  FakeFileSystem fs;
  fs.add_file("/dosbox.conf", "[autoexec]\nmount c /dos\n");
  // "[autoexec]" and its line end are 11 bytes, so the error comes one byte into the mount line,
  // after the reader has already seen a section to follow.
  fs.read_error_after["/dosbox.conf"] = 12;
  std::string err;
  std::unique_ptr<InputFile> file = fs.open_for_reading("/dosbox.conf", &err);
  // An ASSERT, since the pointer is used below. It also makes sure that the failure under test
  // comes from reading and not from opening.
  ASSERT_NE(file, nullptr) << err;
  DosboxAutoexec autoexec;
  EXPECT_FALSE(read_dosbox_autoexec(file.get(), "/dosbox.conf", host_of(&fs),
                                    &autoexec, &err));
  // The file's own message, passed on without a prefix, so that the caller can add the name.
  EXPECT_EQ(err, "fake read error");
}

// A line far longer than any kept, past a size that would not fit in
// memory whole, costs nothing but the time to read it.
TEST(DosboxAutoexec, LineOfManyMegabytes) {
  RepeatFile file("[autoexec]\nmount c /", std::string(1024, 'x'), 20 * 1024,
                  "\nmount d /d\n");
  DosboxAutoexec autoexec;
  std::string err;
  // A later DOSBox, which takes [autoexec] of any size.
  DosboxHost host = host_of(table_host());
  // Under the 4063 bytes that DOSBox 0.74 holds, the table's overflow row shows that no line runs
  // at all, and D: below could not be expected.
  host.dosbox = kDosboxStaging;
  ASSERT_TRUE(read_dosbox_autoexec(&file, "dosbox.conf", host, &autoexec, &err))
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
  // Far more than kDosboxMaxWarnings, so that both the cut and the count of what was left out come
  // into play.
  const std::size_t lines = 100000;
  RepeatFile file("[autoexec]\n", "mount 1 /x\n", lines, "mount c /dos\n");
  DosboxAutoexec autoexec;
  std::string err;
  // A later DOSBox, which takes [autoexec] of any size.
  DosboxHost host = host_of(table_host());
  // The fillers alone take 1,100,000 bytes, which DOSBox 0.74 would answer with an overflow and no
  // mounts.
  host.dosbox = kDosboxStaging;
  ASSERT_TRUE(read_dosbox_autoexec(&file, "dosbox.conf", host, &autoexec, &err))
      << err;
  // An ASSERT, as back() on the next line needs a list that is not empty.
  ASSERT_EQ(autoexec.warnings.size(), kDosboxMaxWarnings);
  EXPECT_EQ(autoexec.warnings.back().line, kDosboxMaxWarnings + 1);
  // Kept and left out add up to one warning for each filler line, so none was lost or counted
  // twice.
  EXPECT_EQ(autoexec.warnings_left_out, lines - kDosboxMaxWarnings);
  // A full list of warnings must not stop the reader: the mount after the last refused line still
  // counts, on line lines + 2.
  EXPECT_EQ(describe(autoexec.mounts),
            std::vector<std::string>{"C: dir /dos, line " +
                                     std::to_string(lines + 2)});
}

}  // namespace
}  // namespace kva2zeb
