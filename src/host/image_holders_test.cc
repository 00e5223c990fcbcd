// Which other programs hold an image: on Linux read from a /proc built for
// the test, so that every kind of process is there at once.
#include "host/image_holders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/host_image_file.h"
#include "testing/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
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
       "86Box (pid 4711); close it, or shut the emulated machine down, and "
       "run again"},
      {"two",
       {{4711, "86Box"}, {4712, "PCem"}},
       "cannot write c.img: it is open for writing in other programs: "
       "86Box (pid 4711), PCem (pid 4712); close them, or shut the emulated "
       "machines down, and run again"},
  };
  for (const HeldOpenCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(held_open_by("c.img", "open for writing", c.holders), c.message);
  }
}

}  // namespace
}  // namespace kva2zeb
