// Which other programs hold an image: on Linux read from a /proc built for
// the test, so that every kind of process is there at once, and whether any
// writes it, as a lease on it tells.
#include "platform/image_holders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_image_file.h"
#include "testing/end_to_end.h"
#include "testing/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kva2zeb {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> shown(const std::vector<ImageHolder>& holders) {
  std::vector<std::string> texts;
  for (const ImageHolder& holder : holders) {
    texts.push_back(holder.program + " " + std::to_string(holder.pid));
  }
  return texts;
}

#ifdef _WIN32
// The Restart Manager lists this process too; it is no other program.
TEST(ImageHolders, ThisProcessHoldsNoImageAgainstItself) {
  TempDir dir;
  const std::string path = dir / "disk.img";
  write_file(path, "image");
  HANDLE file = CreateFileW(
      fs::u8path(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(shown(programs_using(fs::u8path(path).wstring())),
            std::vector<std::string>{});
  CloseHandle(file);
}
#else
// One process of the /proc: what it runs and how it holds a file.
struct ProcessCase {
  const char* label;
  const char* pid;
  const char* comm;
  const char* exe;    // a program file in bin/
  const char* holds;  // "image", "other", or nullptr for an fd/ that
                      // this user may not list
  const char* flags;  // its fdinfo's flags line, or nullptr for none
};

// Process 100 is this one.
const ProcessCase kProcesses[] = {
    {"this_process", "100", "kva2zeb", "kva2zeb", "image", "0100002"},
    {"emulator_writing", "200", "86Box", "86Box", "image", "0100002"},
    {"writer_only", "201", "dd", "dd", "image", "01"},
    {"reader", "202", "zebdump", "zebdump", "image", "0100000"},
    {"writer_of_another_file", "203", "86Box", "86Box", "other", "02"},
    {"another_users", "204", "86Box", "86Box", nullptr, "02"},
    {"flags_unreadable", "205", "86Box", "86Box", "image", nullptr},
    {"another_run_of_this_program", "206", "kva2zeb", "kva2zeb", "image", "02"},
    {"this_program_installed_elsewhere", "207", "kva2zeb", "kva2zeb-1.0",
     "image", "02"},
    {"this_program_by_another_name", "210", "k2z", "kva2zeb", "image", "02"},
    {"name_cut_by_the_kernel", "208", "qemu-system-x86", "qemu-system-x86_64",
     "image", "0100002"},
    {"name_of_its_own", "209", "pcem-emulator-2", "busybox", "image", "02"},
};

TEST(ImageHolders, WritersAreOtherProgramsWithTheImageOpenForWriting) {
  TempDir dir;
  const fs::path root = dir.path();
  const fs::path proc = root / "proc";
  write_file(root / "image", "image");
  write_file(root / "other", "other");
  fs::create_directories(root / "bin");
  fs::create_directories(proc / "sys");  // no process
  fs::create_symlink("100", proc / "self");
  for (const ProcessCase& c : kProcesses) {
    const fs::path process = proc / c.pid;
    fs::create_directories(process / "fdinfo");
    write_file(process / "comm", std::string(c.comm) + "\n");
    write_file(root / "bin" / c.exe, "");
    fs::create_symlink(root / "bin" / c.exe, process / "exe");
    if (c.holds == nullptr) continue;
    fs::create_directories(process / "fd");
    // A descriptor that is no file comes first, as standard input may.
    fs::create_symlink("socket:[4242]", process / "fd" / "0");
    fs::create_symlink(root / c.holds, process / "fd" / "3");
    if (c.flags != nullptr) {
      write_file(process / "fdinfo" / "3",
                 std::string("pos:\t0\nflags:\t") + c.flags + "\nmnt_id:\t1\n");
    }
  }
  struct stat image;
  ASSERT_EQ(::stat((root / "image").c_str(), &image), 0);
  const auto device = static_cast<std::uint64_t>(image.st_dev);
  const auto inode = static_cast<std::uint64_t>(image.st_ino);

  EXPECT_EQ(
      shown(writers_in_proc(proc.string(), device, inode)),
      (std::vector<std::string>{"86Box 200", "dd 201", "qemu-system-x86_64 208",
                                "pcem-emulator-2 209"}));
  EXPECT_EQ(shown(writers_in_proc((root / "no proc").string(), device, inode)),
            std::vector<std::string>{});
}

// Who else has the image open, beside the descriptor for reading that the
// lease is asked on: readers let the look through /proc be spared, writers
// do not.
struct OtherOpen {
  const char* label;
  int flags_here;         // of another open in this process, or -1
  const char* elsewhere;  // the redirection of another program, or nullptr
  bool open_for_writing_nowhere;
};

TEST(ImageHolders, ALeaseSaysWhetherAnyoneHasTheImageOpenForWriting) {
  const OtherOpen cases[] = {
      {"no_one_else", -1, nullptr, true},
      {"a_reader_in_this_process", O_RDONLY, nullptr, true},
      {"a_writer_in_this_process", O_WRONLY, nullptr, false},
      {"a_reader_elsewhere", -1, "<", true},
      {"a_writer_elsewhere", -1, "<>", false},
  };
  TempDir dir;
  const std::string path = dir / "disk.img";
  write_file(path, "image");
  for (const OtherOpen& c : cases) {
    SCOPED_TRACE(c.label);
    const int here =
        c.flags_here < 0 ? -1 : ::open(path.c_str(), c.flags_here | O_CLOEXEC);
    std::uint64_t pid = 0;
    const std::shared_ptr<void> held =
        c.elsewhere == nullptr
            ? nullptr
            : hold_in_another_program(path, c.elsewhere, &pid);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(open_for_writing_nowhere(fd), c.open_for_writing_nowhere);
    ::close(fd);
    if (here >= 0) ::close(here);
  }
}

// A writer that comes while the lease is held, started on path; what it
// gives back waits for it and says whether it wrote "I" over the first byte.
struct LateWriter {
  const char* label;
  std::function<bool()> (*start)(const std::string& path);
};

// An open that may wait waits in the kernel until the lease is let go.
std::function<bool()> a_program_that_waits_in_its_open(
    const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    const int out = ::open(path.c_str(), O_WRONLY);
    _exit(out >= 0 && ::write(out, "I", 1) == 1 ? 0 : 1);
  }
  return [child] {
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child &&
           WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
}

// Its open does not wait, so that a FIFO cannot stall it, and is turned
// away until the lease is let go.
std::function<bool()> another_run_of_this_program(const std::string& path) {
  auto wrote = std::make_shared<bool>(false);
  auto writer = std::make_shared<std::thread>([path, wrote] {
    std::string err;
    std::unique_ptr<ImageFile> image = open_host_image(path, true, &err);
    *wrote = image != nullptr && image->write_at(0, "I", 1, &err);
  });
  return [writer, wrote] {
    writer->join();
    return *wrote;
  };
}

// The writer's open breaks the lease: the writer gets in once the lease is
// let go, the break does not end this process, and the writer is not
// missed.
TEST(ImageHolders, AWriterThatComesDuringTheLeaseGetsInAndIsNotMissed) {
  const LateWriter cases[] = {
      {"a_program_that_waits_in_its_open", a_program_that_waits_in_its_open},
      {"another_run_of_this_program", another_run_of_this_program},
  };
  for (const LateWriter& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string path = dir / "disk.img";
    write_file(path, "image");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::function<bool()> finish;
    bool broken = false;
    const bool no_one = open_for_writing_nowhere(fd, [&] {
      finish = c.start(path);
      for (int tries = 0; tries < 2000 && !broken; ++tries) {
        broken = ::fcntl(fd, F_GETLEASE) != F_RDLCK;
        if (!broken) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    ::close(fd);
    EXPECT_TRUE(broken) << "the writer's open did not break the lease";
    EXPECT_FALSE(no_one);
    EXPECT_TRUE(finish());
    EXPECT_EQ(read_file(path), "Image");
  }
}
#endif

struct HeldOpenCase {
  const char* label;
  std::vector<ImageHolder> holders;
  const char* message;
};

TEST(ImageHolders, TheMessageNamesEveryHolderAndSaysWhatToDo) {
  const HeldOpenCase cases[] = {
      {"one",
       {{4711, "86Box"}},
       "cannot write c.img: it is open for writing in another program: "
       "86Box (pid 4711)\nhint: close it, or shut the emulated machine down, "
       "and run again"},
      {"two",
       {{4711, "86Box"}, {4712, "PCem"}},
       "cannot write c.img: it is open for writing in other programs: "
       "86Box (pid 4711), PCem (pid 4712)\nhint: close them, or shut the "
       "emulated machines down, and run again"},
  };
  for (const HeldOpenCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(held_open_by("c.img", "open for writing", c.holders), c.message);
  }
}

// A lock's holder is named while the run waits and when it gives up, and
// the lock alone where no holder can be found.
TEST(ImageHolders, TheLockMessagesNameTheHoldersWhereKnown) {
  const std::vector<ImageHolder> qemu = {{4711, "qemu-system-i386"}};
  EXPECT_EQ(waiting_for("c.img", qemu, std::chrono::seconds(5)),
            "c.img is locked by another program: qemu-system-i386 (pid "
            "4711); waiting up to 5 seconds for it to let go");
  EXPECT_EQ(waiting_for("c.img", {}, std::chrono::seconds(1)),
            "c.img is locked by another program; waiting up to 1 second for "
            "it to let go");
  EXPECT_EQ(
      held_by("c.img", qemu),
      "cannot write c.img: locked by another program: qemu-system-i386 "
      "(pid 4711)\nhint: close it, or shut the emulated machine down, and "
      "run again");
  EXPECT_EQ(held_by("c.img", {}), held_by_another_program("c.img"));
}

}  // namespace
}  // namespace kva2zeb
