// Runs the real converter with drive C: a FAT disk image, checking the data
// file it writes inside the image against the one it writes into a host
// directory, with the host's own FAT tools as the judges; and the images,
// partitions and damaged volumes that it refuses, leaving them as they were.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "platform/host_console.h"
#include "platform/host_image_file.h"
#include "testing/end_to_end.h"
#include "testing/fat_test_support.h"
#include "testing/fat_tools.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

namespace fs = std::filesystem;

constexpr std::uint64_t kSector = 512;

// Three applications, one of them with a long program name that DOS finds
// by its short name, and one without an icon.
const char* const kList =
    "Editor,1,0,2,C:\\TOOLS\\EDITOR.EXE /N\r\n"
    "Word Processor,1,0,3,C:\\WP\\WORDPROCESS.COM /B\r\n"
    "Games,0,1,0,C:\\GAMES\\MENU.BAT\r\n";
const std::string kEditorIcon(200, 'e');
const std::string kWordIcon(200, 'w');

// Where a test image keeps its volume.
struct Layout {
  const char* label;
  // Makes the image at path; returns the volume's offset and length.
  std::pair<std::uint64_t, std::uint64_t> (*make)(const std::string& path);
  const char* partition;  // KVA2ZEB_DRIVE_C_PARTITION, or nullptr
  // What follows the image's path where zebdump names the data file.
  const char* volume_suffix;
  // Run on the image that qemu-img makes of the raw one in this format
  // (its -O and -o), with a file of zeros in front of the free space, so
  // that the new data file lands where the container has allocated
  // nothing; nullptr runs on the raw image.
  const char* container = nullptr;
  // Whether the container grows for the new data file; a fixed one holds
  // every block from the start, and a descriptor's flat extent beside it
  // holds the disk's bytes.
  bool grows = true;
};

std::pair<std::uint64_t, std::uint64_t> bare(FatKind kind,
                                             const std::string& path) {
  make_volume(kind, path);
  return {0, 0};
}

// A disk whose second primary partition is not FAT and whose FAT16 volume
// is the first logical partition, number 5.
std::pair<std::uint64_t, std::uint64_t> logical_partition(
    const std::string& path) {
  make_mbr_disk(
      path, 16 << 20,
      {"start=2048, size=4096, type=83", "start=8192, size=16384, type=5",
       "start=10240, size=8192, type=6"});
  make_volume(FatKind::kFat16, path + ".volume");
  place_volume(path + ".volume", path, 10240 * kSector);
  return {10240 * kSector, 8192 * kSector};
}

// A raw disk with a FAT16 partition at sector 63.
std::pair<std::uint64_t, std::uint64_t> mbr_disk(const std::string& path) {
  make_mbr_disk(path, 16 << 20, {"start=63, size=8192, type=6"});
  make_volume(FatKind::kFat16, path + ".volume");
  place_volume(path + ".volume", path, 63 * kSector);
  return {63 * kSector, 8192 * kSector};
}

// A fixed VHD: that disk, then the footer.
std::pair<std::uint64_t, std::uint64_t> fixed_vhd(const std::string& path) {
  const auto location = mbr_disk(path);
  write_file(path, read_file(path) + vhd_footer(2, 16 << 20));
  return location;
}

class ImageTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    const std::string unavailable = fat_tools_unavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  }

  // Fills the volume at offset with the list, the icons and an old data
  // file.
  void fill(const std::string& image, std::uint64_t offset) {
    mtools("mmd", image, "::/_DAT ::/ICONS", offset);
    mtools_put(image, "/_DAT/DOSAPP.LST", kList, offset);
    mtools_put(image, "/_DAT/DOSMGR.DAT", "old", offset);
    mtools_put(image, "/ICONS/EDITOR.ICN", kEditorIcon, offset);
    mtools_put(image, "/ICONS/WORDPROC.ICN", kWordIcon, offset);
  }

  // The same conversion into a host directory.
  Outcome convert_on_host() {
    write("_dat/dosapp.lst", kList);
    write("ICONS/EDITOR.icn", kEditorIcon);
    write("ICONS/WORDPROC.icn", kWordIcon);
    return run({"C:\\ICONS"});
  }

  // Drive C: the image, run from outside the tree.
  RunOptions on_image(const std::string& image, const char* partition) {
    RunOptions options;
    options.env = {"KVA2ZEB_DRIVE_C=" + image};
    if (partition != nullptr) {
      options.env.push_back(std::string("KVA2ZEB_DRIVE_C_PARTITION=") +
                            partition);
    }
    options.cwd = base_;
    return options;
  }

  Outcome convert_in(const std::string& image, const char* partition) {
    return run({"C:\\ICONS"}, on_image(image, partition));
  }
};

class ImageDriveTest : public ImageTest,
                       public testing::WithParamInterface<Layout> {};

TEST_P(ImageDriveTest, WritesWhatAHostDirectoryGets) {
  const Layout& c = GetParam();
  const std::string raw = (base_ / "disk.img").string();
  const auto [offset, length] = c.make(raw);
  fill(raw, offset);
  const std::string zeros(5 << 19, '\0');
  std::string image = raw;
  if (c.container != nullptr) {
    mtools_put(raw, "/ZEROS.BIN", zeros, offset);
    image = (base_ / "disk.image").string();
    convert_image(raw, image, c.container);
  }
  const std::uint64_t size_before = fs::file_size(image);

  const Outcome on_host = convert_on_host();
  ASSERT_EQ(on_host.exit_code, 0) << on_host.err;
  // A dry run makes every check of the replace and writes nothing; only a
  // host directory has one that only the write makes.
  const std::string before = read(image);
  const Outcome dry_run =
      run({"-n", "C:\\ICONS"}, on_image(image, c.partition));
  EXPECT_EQ(dry_run.exit_code, 0) << dry_run.err;
  EXPECT_EQ(dry_run.out, on_host.out);
  EXPECT_EQ(
      dry_run.err,
      "kva2zeb: dry run: C:\\_DAT\\DOSMGR.DAT not replaced\n" + on_host.err);
  EXPECT_TRUE(read(image) == before) << "a dry run changed the image";
  const Outcome in_image = convert_in(image, c.partition);
  EXPECT_EQ(in_image.exit_code, 0) << in_image.err;
  EXPECT_EQ(in_image.out, on_host.out);
  EXPECT_EQ(in_image.err, on_host.err);
  // What qemu-img reads back of the container is judged as the raw image
  // is.
  if (c.container != nullptr) {
    if (c.grows) {
      EXPECT_GT(fs::file_size(image), size_before) << "nothing was allocated";
    } else {
      EXPECT_EQ(fs::file_size(image), size_before);
    }
    read_back_image(image, raw);
    EXPECT_EQ(mtools_read(raw, "/ZEROS.BIN", offset), zeros);
  }
  EXPECT_EQ(mtools_read(raw, "/_DAT/DOSMGR.DAT", offset),
            read(drive_c_ / "_dat/dosmgr.dat"));
  EXPECT_EQ(mtools_read(raw, "/_DAT/DOSAPP.LST", offset), kList);
  EXPECT_EQ(mtools_read(raw, "/ICONS/EDITOR.ICN", offset), kEditorIcon);
  EXPECT_EQ(mtools_read(raw, "/ICONS/WORDPROC.ICN", offset), kWordIcon);
  const FsckReport fsck = fsck_volume(raw, offset, length);
  EXPECT_EQ(fsck.exit_code, 0);
  EXPECT_EQ(fsck.messages, std::vector<std::string>{});

  // zebdump finds the data file on the same drive.
  const Outcome dump =
      run_program(ZEBDUMP_BINARY, {}, on_image(image, c.partition));
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  EXPECT_EQ(dump.out.rfind(image + c.volume_suffix +
                               ":\\_dat\\dosmgr.dat: 3 records, 1416 bytes\n",
                           0),
            0u)
      << dump.out;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ImageDriveTest,
    testing::Values(
        Layout{"floppy_fat12",
               [](const std::string& p) { return bare(FatKind::kFloppy12, p); },
               nullptr, ""},
        Layout{"fat16",
               [](const std::string& p) { return bare(FatKind::kFat16, p); },
               nullptr, ""},
        Layout{"sparse_fat32",
               [](const std::string& p) { return bare(FatKind::kFat32, p); },
               nullptr, ""},
        Layout{"logical_partition_by_number", logical_partition, "5",
               " (partition 5)"},
        Layout{"fixed_vhd", fixed_vhd, nullptr, ""},
        Layout{"dynamic_vhd_fat16",
               [](const std::string& p) { return bare(FatKind::kFat16, p); },
               nullptr, "", "vpc -o subformat=dynamic"},
        Layout{"dynamic_vhd_mbr", mbr_disk, nullptr, "",
               "vpc -o subformat=dynamic"},
        Layout{"vdi_fat16",
               [](const std::string& p) { return bare(FatKind::kFat16, p); },
               nullptr, "", "vdi"},
        Layout{"vdi_mbr", mbr_disk, nullptr, "", "vdi"},
        Layout{"fixed_vdi_mbr", mbr_disk, nullptr, "", "vdi -o static=on",
               false},
        Layout{"vmdk_sparse_mbr", mbr_disk, nullptr, "", "vmdk"},
        Layout{"vmdk_flat_fat16",
               [](const std::string& p) { return bare(FatKind::kFat16, p); },
               nullptr, "", "vmdk -o subformat=monolithicFlat", false},
        Layout{"qcow2_mbr", mbr_disk, nullptr, "", "qcow2"},
        Layout{"qcow2_version_2_fat16",
               [](const std::string& p) { return bare(FatKind::kFat16, p); },
               nullptr, "", "qcow2 -o compat=0.10"},
        Layout{"qcow2_small_clusters_logical_partition", logical_partition, "5",
               " (partition 5)", "qcow2 -o cluster_size=512"}),
    case_label<Layout>);

// Each refusal comes before anything is written: exit 255 with the reason
// on standard error, and the image byte for byte as it was.
struct Refusal {
  const char* label;
  void (*prepare)(const std::string& image);
  const char* reason;
};

class ImageRefusalTest : public ImageTest,
                         public testing::WithParamInterface<Refusal> {};

TEST_P(ImageRefusalTest, LeavesTheImageAsItWas) {
  const Refusal& c = GetParam();
  const std::string image = (base_ / "disk.img").string();
  make_volume(FatKind::kFat16, image);
  fill(image, 0);
  c.prepare(image);
  const std::string before = read(image);

  const Outcome dry_run = run({"-n", "C:\\ICONS"}, on_image(image, nullptr));
  const Outcome result = convert_in(image, nullptr);

  EXPECT_EQ(dry_run.exit_code, result.exit_code);
  EXPECT_EQ(dry_run.err, result.err);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
  EXPECT_EQ(result.err.rfind("kva2zeb: c:\\_dat\\dosmgr.dat: ", 0), 0u)
      << result.err;
  EXPECT_TRUE(read(image) == before) << "the image changed";
}

INSTANTIATE_TEST_SUITE_P(Causes, ImageRefusalTest,
                         testing::Values(Refusal{"read_only_entry",
                                                 [](const std::string& image) {
                                                   mtools("mattrib +r", image,
                                                          "::/_DAT/DOSMGR.DAT");
                                                 },
                                                 "read-only"}),
                         case_label<Refusal>);

// What another program holds of the image while a run writes it: QEMU's
// single bytes (100 + n while it uses permission n, 200 + n while it lets
// no one else have it: 0 consistent read, 1 write, 3 resize), a lock on the
// whole file as other emulators take, another run of this program, or a
// real qemu-io.
enum class Hold {
  kByte100,
  kBytes100And101,
  kByte201,
  kWholeFileByFcntl,
  kWholeFileByFlock,
  kAnotherRun,
  kQemuIoReading,
  kQemuIoWriting,
};

enum class Verdict {
  kGoesAhead,
  kRefusedAtOnce,     // named, without a wait
  kRefusedAfterWait,  // named when the wait begins and when it ends
  kWaitsItsTurn,      // goes ahead once the other run lets go
};

struct HeldCase {
  const char* label;
  Hold hold;
  Verdict verdict;
  // What the refusal says of the lock, after "cannot write IMAGE: ".
  const char* reason = "";
  // As Layout::container; the image is raw where nullptr.
  const char* container = nullptr;
};

#ifndef _WIN32
// A descriptor of this test's own on the image that holds the lock of
// hold, opened for reading only, as a reader is.
int hold_lock(const std::string& image, Hold hold) {
  const int fd = open(image.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << image;
  if (hold == Hold::kWholeFileByFlock) {
    EXPECT_EQ(flock(fd, LOCK_SH | LOCK_NB), 0) << image;
    return fd;
  }
  std::vector<std::pair<off_t, off_t>> ranges = {{0, 0}};
  if (hold == Hold::kByte100) ranges = {{100, 1}};
  if (hold == Hold::kBytes100And101) ranges = {{100, 2}};
  if (hold == Hold::kByte201) ranges = {{201, 1}};
  for (const auto& [start, length] : ranges) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0) << image;
  }
  return fd;
}

// Whether some descriptor holds a lock on byte 100 of image, as QEMU does
// once it has opened it.
bool byte_100_locked(const std::string& image) {
  const int fd = open(image.c_str(), O_RDONLY);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 100;
  lock.l_len = 1;
  const bool locked =
      fd >= 0 && fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  if (fd >= 0) close(fd);
  return locked;
}

// qemu-io started on image in format, reading only where read_only, and
// kept waiting with the image open until the result goes; *pid is its
// process ID, known once it has taken its locks.
std::shared_ptr<void> start_qemu_io(const std::string& image,
                                    const std::string& format, bool read_only,
                                    std::uint64_t* pid) {
  std::vector<std::string> args = {"qemu-io", "-f", format};
  if (read_only) args.push_back("-r");
  args.insert(args.end(), {"-c", "sleep 600000", image});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execvp("qemu-io", argv.data());
    _exit(127);
  }
  if (child < 0) {
    ADD_FAILURE() << "cannot start qemu-io";
    return nullptr;
  }
  std::shared_ptr<void> held(new pid_t(child), [](pid_t* qemu) {
    kill(*qemu, SIGKILL);
    waitpid(*qemu, nullptr, 0);
    delete qemu;
  });
  for (int tries = 0; tries < 2000; ++tries) {
    if (byte_100_locked(image)) {
      *pid = static_cast<std::uint64_t>(child);
      return held;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "qemu-io did not lock " << image;
  return nullptr;
}

// The name that another process finds in /proc for the process pid, as
// the run names a holder: the test program's own, but the emulator's where
// the tests run under qemu-user, which /proc/self hides from the program.
std::string name_seen_from_outside(std::uint64_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::string comm, exe;
  run_command("cat " + dir + "/comm", &comm);
  run_command("readlink " + dir + "/exe", &exe);
  for (std::string* text : {&comm, &exe}) {
    if (!text->empty() && text->back() == '\n') text->pop_back();
  }
  // The kernel keeps 15 bytes of a name.
  const std::string base = exe.substr(exe.rfind('/') + 1);
  return comm.size() == 15 && base.compare(0, comm.size(), comm) == 0 ? base
                                                                      : comm;
}
#endif

class ImageLockTest : public ImageTest,
                      public testing::WithParamInterface<HeldCase> {};

TEST_P(ImageLockTest, TheRunGoesAheadOnlyBesideAReader) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps writers apart by sharing modes, tested with "
                  "the image file";
#else
  const HeldCase& c = GetParam();
  const bool qemu_io =
      c.hold == Hold::kQemuIoReading || c.hold == Hold::kQemuIoWriting;
  std::string output;
  if (qemu_io && run_command("command -v qemu-io", &output) != 0) {
    GTEST_SKIP() << "no qemu-io here";
  }
  const std::string raw = (base_ / "disk.img").string();
  make_volume(FatKind::kFat16, raw);
  fill(raw, 0);
  std::string image = raw;
  std::string format = "raw";
  if (c.container != nullptr) {
    image = (base_ / "disk.image").string();
    convert_image(raw, image, c.container);
    format = std::string(c.container, std::strcspn(c.container, " "));
  }
  const std::string before = read(image);
  const Outcome on_host = convert_on_host();
  ASSERT_EQ(on_host.exit_code, 0) << on_host.err;

  // Who holds the image, as the run names it.
  std::uint64_t pid = static_cast<std::uint64_t>(getpid());
  std::string holder = name_seen_from_outside(pid);
  std::shared_ptr<void> held;
  std::unique_ptr<ImageFile> other_run;
  std::thread lets_go;
  if (qemu_io) {
    holder = "qemu-io";
    held = start_qemu_io(image, format, c.hold == Hold::kQemuIoReading, &pid);
    ASSERT_NE(held, nullptr);
  } else if (c.hold == Hold::kAnotherRun) {
    std::string err;
    other_run = open_host_image(image, true, &err);
    ASSERT_NE(other_run, nullptr) << err;
    // Past the notice, well before the wait ends.
    lets_go = std::thread([&other_run] {
      std::this_thread::sleep_for(kImageLockNotice * 5 / 2);
      other_run.reset();
    });
  } else {
    held = std::shared_ptr<int>(new int(hold_lock(image, c.hold)), [](int* fd) {
      close(*fd);
      delete fd;
    });
  }
  const Outcome dry_run =
      c.verdict == Verdict::kRefusedAtOnce
          ? run({"-n", "C:\\ICONS"}, on_image(image, nullptr))
          : Outcome{};
  const Outcome result = convert_in(image, nullptr);
  if (lets_go.joinable()) lets_go.join();
  held.reset();

  const std::string named = holder + " (pid " + std::to_string(pid) + ")";
  const std::string waiting = "kva2zeb: " + image +
                              " is locked by another program: " + named +
                              "; waiting up to 5 seconds for it to let go\n";
  switch (c.verdict) {
    case Verdict::kGoesAhead:
    case Verdict::kWaitsItsTurn:
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_EQ(result.out, on_host.out);
      EXPECT_EQ(
          result.err,
          (c.verdict == Verdict::kWaitsItsTurn ? waiting : std::string()) +
              on_host.err);
      if (c.container != nullptr) read_back_image(image, raw);
      EXPECT_EQ(mtools_read(raw, "/_DAT/DOSMGR.DAT"),
                read(drive_c_ / "_dat/dosmgr.dat"));
      EXPECT_EQ(fsck_volume(raw).exit_code, 0);
      break;
    case Verdict::kRefusedAtOnce:
      EXPECT_EQ(dry_run.exit_code, 255);
      EXPECT_EQ(dry_run.err, result.err);
      EXPECT_EQ(result.exit_code, 255);
      EXPECT_EQ(result.err,
                "kva2zeb: c:\\_dat\\dosmgr.dat: cannot write " + image + ": " +
                    c.reason + named +
                    "\nkva2zeb: hint: close it, or let it finish, and run "
                    "again\n");
      EXPECT_TRUE(read(image) == before) << "the image changed";
      break;
    case Verdict::kRefusedAfterWait:
      EXPECT_EQ(result.exit_code, 255);
      EXPECT_EQ(result.err,
                waiting + "kva2zeb: c:\\_dat\\dosmgr.dat: cannot write " +
                    image + ": " + c.reason + named +
                    "\nkva2zeb: hint: close it, or shut the emulated machine "
                    "down, and run again\n");
      EXPECT_TRUE(read(image) == before) << "the image changed";
      break;
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Holds, ImageLockTest,
    testing::Values(
        HeldCase{"qemu_reads", Hold::kByte100, Verdict::kGoesAhead},
        HeldCase{"qemu_writes", Hold::kBytes100And101, Verdict::kRefusedAtOnce,
                 "locked for writing by another program: "},
        HeldCase{"qemu_shares_no_write", Hold::kByte201,
                 Verdict::kRefusedAtOnce,
                 "locked against writers by another program: "},
        HeldCase{"whole_file_by_fcntl", Hold::kWholeFileByFcntl,
                 Verdict::kRefusedAfterWait, "locked by another program: "},
        HeldCase{"whole_file_by_flock", Hold::kWholeFileByFlock,
                 Verdict::kRefusedAfterWait, "locked by another program: "},
        HeldCase{"another_run", Hold::kAnotherRun, Verdict::kWaitsItsTurn},
        HeldCase{"qemu_io_reading_raw", Hold::kQemuIoReading,
                 Verdict::kGoesAhead},
        HeldCase{"qemu_io_writing_raw", Hold::kQemuIoWriting,
                 Verdict::kRefusedAtOnce,
                 "locked for writing by another program: "},
        // Reading a container, QEMU lets no one else write it.
        HeldCase{"qemu_io_reading_a_dynamic_vhd", Hold::kQemuIoReading,
                 Verdict::kRefusedAtOnce,
                 "locked against writers by another program: ",
                 "vpc -o subformat=dynamic"}),
    case_label<HeldCase>);

// An emulator that does not lock its image still writes into it while it
// runs: a program that holds the image open for writing is named, and the
// image left as it was; one that only reads it is no hindrance.
struct HolderCase {
  const char* label;
  std::pair<std::uint64_t, std::uint64_t> (*make)(const std::string& path);
  const char* redirection;  // how the other program opens the image
  bool refused;
};

class ImageHolderTest : public ImageTest,
                        public testing::WithParamInterface<HolderCase> {};

TEST_P(ImageHolderTest, AWriterElsewhereIsNamedAndTheImageLeftAsItWas) {
  if (kWindowsHost) GTEST_SKIP() << "the other program is started by a shell";
  const HolderCase& c = GetParam();
  const std::string image = (base_ / "disk.img").string();
  const std::uint64_t offset = c.make(image).first;
  fill(image, offset);
  const std::string before = read(image);
  const Outcome on_host = convert_on_host();
  ASSERT_EQ(on_host.exit_code, 0) << on_host.err;

  std::uint64_t pid = 0;
  std::shared_ptr<void> held =
      hold_in_another_program(image, c.redirection, &pid);
  ASSERT_NE(held, nullptr);
  const Outcome result = convert_in(image, nullptr);
  held.reset();

  EXPECT_EQ(result.out, on_host.out);
  if (c.refused) {
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.err,
              "kva2zeb: c:\\_dat\\dosmgr.dat: cannot write " + image +
                  ": it is open for writing in another program: sleep (pid " +
                  std::to_string(pid) +
                  ")\nkva2zeb: hint: close it, or shut the emulated machine "
                  "down, and run again\n");
    EXPECT_TRUE(read(image) == before) << "the image changed";
  } else {
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, on_host.err);
    EXPECT_EQ(mtools_read(image, "/_DAT/DOSMGR.DAT", offset),
              read(drive_c_ / "_dat/dosmgr.dat"));
  }
}

std::pair<std::uint64_t, std::uint64_t> bare_fat16(const std::string& path) {
  return bare(FatKind::kFat16, path);
}

INSTANTIATE_TEST_SUITE_P(Holders, ImageHolderTest,
                         testing::Values(HolderCase{"writer_of_a_bare_volume",
                                                    bare_fat16, "<>", true},
                                         HolderCase{"appender_to_a_fixed_vhd",
                                                    fixed_vhd, ">>", true},
                                         HolderCase{"reader_of_a_bare_volume",
                                                    bare_fat16, "<", false}),
                         case_label<HolderCase>);

// A disk whose first partition is FAT by its type but unformatted, and
// whose second holds the FAT16 volume.
std::pair<std::uint64_t, std::uint64_t> unformatted_first_partition(
    const std::string& path) {
  make_mbr_disk(
      path, 16 << 20,
      {"start=2048, size=8192, type=6", "start=10240, size=8192, type=6"});
  make_volume(FatKind::kFat16, path + ".volume");
  place_volume(path + ".volume", path, 10240 * kSector);
  return {10240 * kSector, 8192 * kSector};
}

// The message says which partition to choose, and choosing it works; from
// then on the volume's messages name the partition, on reading and on
// writing.
TEST_F(ImageTest, UnformattedPartitionPointsToTheOneThatHoldsAVolume) {
  const std::string image = (base_ / "disk.img").string();
  const auto [offset, length] = unformatted_first_partition(image);
  fill(image, offset);
  const std::string untouched = read(image);
  const std::string missing_list = with_host_line_ends(
      "\a\nInvalid directory or filename of the specified .LST file.\n\n");

  const Outcome first = convert_in(image, nullptr);
  EXPECT_EQ(first.exit_code, 99);
  EXPECT_EQ(first.out, missing_list);
  EXPECT_NE(first.err.find(": partition 1 holds no FAT volume (it is "
                           "unformatted, or formatted for another system)\n"
                           "kva2zeb: hint: partition 2 holds a FAT volume: set "
                           "KVA2ZEB_DRIVE_C_PARTITION=2\n"),
            std::string::npos)
      << first.err;
  EXPECT_TRUE(read(image) == untouched) << "the image changed";
  // A drive that --drive names takes its partition from --partition alone.
  RunOptions elsewhere;
  elsewhere.cwd = base_;
  elsewhere.env = {"KVA2ZEB_DRIVE_C_PARTITION=2"};
  const Outcome by_option = run({"-d", "C=" + image, "C:\\ICONS"}, elsewhere);
  EXPECT_EQ(by_option.exit_code, 99);
  EXPECT_NE(by_option.err.find("\nkva2zeb: hint: partition 2 holds a FAT "
                               "volume: set --partition C=2\n"),
            std::string::npos)
      << by_option.err;

  const Outcome on_host = convert_on_host();
  ASSERT_EQ(on_host.exit_code, 0) << on_host.err;
  const Outcome chosen = convert_in(image, "2");
  EXPECT_EQ(chosen.exit_code, 0) << chosen.err;
  EXPECT_EQ(chosen.out, on_host.out);
  EXPECT_EQ(mtools_read(image, "/_DAT/DOSMGR.DAT", offset),
            read(drive_c_ / "_dat/dosmgr.dat"));
  EXPECT_EQ(fsck_volume(image, offset, length).exit_code, 0);
  const Outcome chosen_by_option =
      run({"--drive=C=" + image, "--part", "c=2", "C:\\ICONS"}, elsewhere);
  EXPECT_EQ(chosen_by_option.exit_code, 0) << chosen_by_option.err;
  EXPECT_EQ(chosen_by_option.out, on_host.out);
  EXPECT_EQ(mtools_read(image, "/_DAT/DOSMGR.DAT", offset),
            read(drive_c_ / "_dat/dosmgr.dat"));

  mtools("mattrib +r", image, "::/_DAT/DOSMGR.DAT", offset);
  const std::string read_only = read(image);
  const Outcome refused = convert_in(image, "2");
  EXPECT_EQ(refused.exit_code, 255);
  EXPECT_NE(refused.err.find(" (partition 2): cannot replace "),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(read(image) == read_only) << "the image changed";

  // Sectors per cluster that are no power of two.
  std::string damaged = read(image);
  damaged[offset + 13] = 3;
  write_file(image, damaged);
  const Outcome impossible = convert_in(image, "2");
  EXPECT_EQ(impossible.exit_code, 99);
  EXPECT_EQ(impossible.out, missing_list);
  EXPECT_NE(impossible.err.find(" (partition 2): "), std::string::npos)
      << impossible.err;
  EXPECT_TRUE(read(image) == damaged) << "the image changed";
}

// A partition variable that is no partition number ends the run as a drive
// that is not there does, saying what it may be; an empty one is unset.
struct PartitionValue {
  const char* label;
  const char* value;
  const char* err;  // the message after the image's path, when it is read
};

class PartitionVariableTest
    : public EndToEndTest,
      public testing::WithParamInterface<PartitionValue> {};

TEST_P(PartitionVariableTest, RefusesWhatIsNoPartitionNumber) {
  const PartitionValue& c = GetParam();
  const fs::path image = base_ / "disk.img";
  const std::string junk(4096, 'j');
  write_file(image, junk);
  RunOptions options;
  options.env = {"KVA2ZEB_DRIVE_C=" + image.string(),
                 std::string("KVA2ZEB_DRIVE_C_PARTITION=") + c.value};
  options.cwd = base_;
  const Outcome result = run({"C:\\ICONS"}, options);
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(result.out,
            with_host_line_ends("\a\nInvalid directory or filename of the "
                                "specified .LST file.\n\n"));
  if (c.err != nullptr) {
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  } else {
    EXPECT_EQ(result.err,
              std::string("kva2zeb: c:\\_dat\\dosapp.lst: "
                          "KVA2ZEB_DRIVE_C_PARTITION is \"") +
                  c.value +
                  "\", not a partition number\nkva2zeb: hint: set it to 1 to "
                  "4 for a "
                  "primary partition or 5 to 255 for a logical one, or leave "
                  "it unset for the first FAT partition (or an image that is "
                  "one volume)\n");
  }
  EXPECT_EQ(read_file(image), junk);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PartitionVariableTest,
    testing::Values(
        PartitionValue{"zero", "0", nullptr},
        PartitionValue{"zeros", "00", nullptr},
        PartitionValue{"word", "abc", nullptr},
        PartitionValue{"negative", "-1", nullptr},
        PartitionValue{"plus_sign", "+2", nullptr},
        PartitionValue{"leading_blank", " 2", nullptr},
        PartitionValue{"trailing_blank", "2 ", nullptr},
        PartitionValue{"past_the_largest", "256", nullptr},
        PartitionValue{"overflows", "99999999999", nullptr},
        PartitionValue{"empty_is_unset", "",
                       ": neither a FAT volume nor a disk with an MBR "
                       "partition table"},
        PartitionValue{"largest_is_read", "255",
                       ": neither a FAT volume nor a disk with an MBR "
                       "partition table"}),
    case_label<PartitionValue>);

// An image of a kind that is not read here ends the run as an unmapped
// drive does, saying how to make a raw image of it.
TEST_F(EndToEndTest, ImageOfAnotherKindIsRefusedWithAWayOut) {
  const fs::path image = base_ / "disk.qcow2";
  std::string header = "QFI\xfb";
  header.resize(64 * 1024, '\0');
  write_file(image, header);
  RunOptions options;
  options.env = {"KVA2ZEB_DRIVE_C=" + image.string()};
  options.cwd = base_;
  const Outcome result = run({"C:\\ICONS"}, options);
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(result.out,
            with_host_line_ends("\a\nInvalid directory or filename of the "
                                "specified .LST file.\n\n"));
  EXPECT_NE(result.err.find("qemu-img convert -O raw"), std::string::npos)
      << result.err;
  EXPECT_EQ(read_file(image), header);
}

// A VHD that is not read ends the run as an unmapped drive does, saying
// what it is and what to do, and is left as it was.
struct VhdRefusal {
  const char* label;
  std::uint32_t type;
  const char* reason;
};

class VhdRefusalTest : public EndToEndTest,
                       public testing::WithParamInterface<VhdRefusal> {};

TEST_P(VhdRefusalTest, EndsTheRunAndLeavesTheFile) {
  const VhdRefusal& c = GetParam();
  const fs::path image = base_ / "disk.vhd";
  const std::string footer = vhd_footer(c.type, 16 << 20);
  const std::string bytes = footer + std::string(64 * 1024, '\0') + footer;
  write_file(image, bytes);
  RunOptions options;
  options.env = {"KVA2ZEB_DRIVE_C=" + image.string()};
  options.cwd = base_;
  const Outcome result = run({"C:\\ICONS"}, options);
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(result.out,
            with_host_line_ends("\a\nInvalid directory or filename of the "
                                "specified .LST file.\n\n"));
  EXPECT_NE(result.err.find(image.string() + ": " + c.reason),
            std::string::npos)
      << result.err;
  EXPECT_EQ(read_file(image), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, VhdRefusalTest,
    testing::Values(
        VhdRefusal{"differencing", 4,
                   "a differencing VHD, which holds only what changed since "
                   "its parent disk\nkva2zeb: hint: merge it into its parent "
                   "first"},
        VhdRefusal{"dynamic_without_its_header", 3,
                   "the dynamic VHD is damaged: there is no dynamic header at "
                   "byte 512"}),
    case_label<VhdRefusal>);

// A data file whose chain runs into its directory's is refused, not freed:
// the run ends with 255, says what is wrong, and leaves the image as it was.
TEST_F(EndToEndTest, ADataFileCrossLinkedWithItsDirectoryIsRefused) {
  SKIP_WITHOUT_FAT_TOOLS();
  const std::string image = (base_ / "c.img").string();
  make_volume(FatKind::kFat16, image);
  mtools("mmd", image, "::/_DAT");
  mtools("mmd", image, "::/ICONS");
  mtools_put(image, "/_DAT/DOSAPP.LST", "Editor,1,0,2,C:\\ED.EXE\r\n");
  mtools_put(image, "/_DAT/DOSMGR.DAT", "old");
  std::string bytes = read_file(image);
  chain_in_its_directory(&bytes);
  write_file(image, bytes);
  RunOptions options;
  options.env = {"KVA2ZEB_DRIVE_C=" + image};
  const Outcome result = run({"C:\\ICONS"}, options);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_NE(result.err.find("cannot replace \\_dat\\dosmgr.dat: its cluster "
                            "chain runs into its directory's at cluster"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(kCheckTheVolume), std::string::npos) << result.err;
  EXPECT_TRUE(read_file(image) == bytes) << "the image changed";
}

// The list's chain ends short of where its size says, or the data file's
// runs into it: the run stops before anything is written.
struct RunDamageCase {
  const char* label;
  void (*damage)(VolumeBytes* v, const std::vector<std::uint32_t>& list,
                 std::uint32_t data);
  int exit_code;
  const char* wrong;  // in the message
};

const RunDamageCase kRunDamages[] = {
    {"list_ends_in_a_free_cluster",
     [](VolumeBytes* v, const std::vector<std::uint32_t>& list, std::uint32_t) {
       v->set_fat_entry(list.back(), 0);
     },
     99, "the cluster chain of \\_dat\\dosapp.lst points at cluster 0"},
    {"data_file_runs_into_the_list",
     [](VolumeBytes* v, const std::vector<std::uint32_t>& list,
        std::uint32_t data) { v->set_fat_entry(data, list.back()); },
     255,
     "the cluster chains of \\_dat\\dosmgr.dat and \\_dat\\dosapp.lst meet at "
     "cluster"},
    {"an_unwalked_entry_names_a_cluster_of_the_list",
     [](VolumeBytes* v, const std::vector<std::uint32_t>& list, std::uint32_t) {
       v->set_fat_entry(v->last_cluster(), list[1]);
     },
     255, "two FAT entries name cluster"},
};

class RunDamageTest : public EndToEndTest,
                      public testing::WithParamInterface<RunDamageCase> {};

TEST_P(RunDamageTest, LeavesTheImageAsItWas) {
  SKIP_WITHOUT_FAT_TOOLS();
  const RunDamageCase& c = GetParam();
  const std::string image = (base_ / "c.img").string();
  make_volume(FatKind::kFat16, image);
  mtools("mmd", image, "::/_DAT");
  mtools("mmd", image, "::/ICONS");
  std::string list;
  while (list.size() < 1300) list += "Editor,1,0,2,C:\\ED.EXE\r\n";
  mtools_put(image, "/_DAT/DOSAPP.LST", list);
  mtools_put(image, "/_DAT/DOSMGR.DAT", pattern(900, 'o'));
  std::string bytes = read_file(image);
  VolumeBytes v(&bytes);
  c.damage(&v, v.chain(v.first_cluster(v.entry("DOSAPP  LST"))),
           data_file_cluster(&v));
  write_file(image, bytes);
  RunOptions options;
  options.env = {"KVA2ZEB_DRIVE_C=" + image};
  const Outcome result = run({"C:\\ICONS"}, options);
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_NE(result.err.find(image + ": "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(c.wrong), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(kCheckTheVolume), std::string::npos) << result.err;
  EXPECT_TRUE(read_file(image) == bytes) << "the image changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, RunDamageTest, testing::ValuesIn(kRunDamages),
                         case_label<RunDamageCase>);

// Eight converters started at once on one image: each waits while another
// holds it, and every one replaces the data file whole.
TEST_F(EndToEndTest, ConvertersAtOnceOnAnImageAllReplaceTheDataFile) {
  SKIP_WITHOUT_FAT_TOOLS();
  const std::string image = (base_ / "c.img").string();
  make_volume(FatKind::kFat16, image);
  std::string list;
  for (int i = 0; i < 120; ++i) {
    const std::string program = "PROG" + std::to_string(1000 + i);
    list += "App " + std::to_string(i) + ",1,0,2,C:\\BIN\\" + program +
            ".EXE /X\r\n";
    write("ICONS/" + program + ".ICN", pattern(200, static_cast<char>(i)));
  }
  write("_dat/DOSAPP.LST", list);
  write("_dat/DOSMGR.DAT", "old");
  mtools("mcopy -s", image,
         shell_quote((drive_c_ / "_dat").string()) + " " +
             shell_quote((drive_c_ / "ICONS").string()) + " ::/");
  RunOptions options;
  options.env = {"KVA2ZEB_DRIVE_C=" + image};
  const Outcome alone = run({"C:\\ICONS"}, options);
  ASSERT_EQ(alone.exit_code, 0) << alone.err;
  const std::string expected = mtools_read(image, "/_DAT/DOSMGR.DAT");
  ASSERT_EQ(expected.size(), 492u + 120 * 308u);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(run_at_once({"C:\\ICONS"}, 8, options.env),
              std::vector<int>(8, 0));
    EXPECT_TRUE(mtools_read(image, "/_DAT/DOSMGR.DAT") == expected);
    const FsckReport report = fsck_volume(image);
    EXPECT_EQ(report.exit_code, 0);
    EXPECT_EQ(report.messages, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kva2zeb
