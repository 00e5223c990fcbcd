// Any bytes, as a DOSBox configuration file run on a small host (a few
// directories, FAT and ISO images, a drive to find images on by DOS path,
// and batch files there that mount, take arguments and variables, jump and
// call one another), give at most one mount per drive A: to Y:, each of
// what is there, from a line of the file, with host paths free of NUL bytes,
// every CD-ROM read-only and their letters next to each other, and the same
// mounts and warnings however the file hands out its bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "drives/dosbox_conf.h"
#include "testing/fake_file_system.h"
#include "testing/piece_file.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

kva2zeb::FakeFileSystem* small_host() {
  static kva2zeb::FakeFileSystem* const fs = [] {
    auto* host = new kva2zeb::FakeFileSystem;
    for (const char* dir : {"/d", "/home/me/dos", "/work/c/Disks", "/cd"}) {
      host->add_directory(dir);
    }
    for (const char* file : {"/f.img", "/work/c/Disks/d.IMG", "/x.cue"}) {
      host->add_file(file, "");
    }
    host->add_file("/work/c/DRIVES.BAT",
                   "@echo off\r\nmount %1 %DIR%\r\ngoto %2\r\n:d\r\n"
                   "imgmount d c:\\disks\\d.img\r\ncall self\r\n:e\r\n");
    host->add_file("/work/c/self.bat", "call drives e /cd\r\ndrives.bat\r\n");
    host->add_file("/work/c/Disks/Go.Bat", "set DIR=/d\r\ngoto %1\r\n");
    host->add_file("/cd.iso", std::string(32769, '\0') + "CD001");
    return host;
  }();
  return fs;
}

kva2zeb::DosboxAutoexec read_in_pieces(const std::string& text,
                                       std::size_t piece) {
  kva2zeb::PieceFile file(text, piece);
  kva2zeb::DosboxHost host;
  host.files = small_host();
  host.home = "/home/me";
  host.current_directory = "/work";
  kva2zeb::DosboxAutoexec autoexec;
  std::string err;
  check(
      kva2zeb::read_dosbox_autoexec(&file, "fuzz.conf", host, &autoexec, &err));
  return autoexec;
}

bool same(const kva2zeb::DosboxMount& a, const kva2zeb::DosboxMount& b) {
  return a.drive == b.drive && a.kind == b.kind && a.host_path == b.host_path &&
         a.read_only == b.read_only && a.line == b.line &&
         a.not_fat == b.not_fat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace kva2zeb;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const DosboxAutoexec whole = read_in_pieces(input, SIZE_MAX);

  const std::size_t lines =
      static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n')) +
      1;
  check(whole.mounts.size() <= 25);
  for (std::size_t i = 0; i < whole.mounts.size(); ++i) {
    const DosboxMount& mount = whole.mounts[i];
    check(mount.drive >= 'A' && mount.drive <= 'Y');
    // A goto runs lines out of their order.
    check(mount.line >= 1 && mount.line <= lines);
    for (std::size_t j = 0; j < i; ++j) {
      check(whole.mounts[j].drive != mount.drive);
    }
    check(!mount.host_path.empty());
    check(mount.host_path.find('\0') == std::string::npos);
    check(small_host()->exists(mount.host_path));
    check(mount.cdrom == mount.read_only);
    check((mount.kind == DosboxMount::Kind::kNotFat) == !mount.not_fat.empty());
  }
  // MSCDEX's letters stay continuous.
  std::size_t cdroms = 0;
  char first = 'Z';
  char last = 'A';
  for (const DosboxMount& mount : whole.mounts) {
    if (!mount.cdrom) continue;
    ++cdroms;
    first = std::min(first, mount.drive);
    last = std::max(last, mount.drive);
  }
  check(cdroms == 0 || static_cast<std::size_t>(last - first) + 1 == cdroms);
  check(whole.warnings.size() <= kDosboxMaxWarnings);
  check(whole.warnings_left_out == 0 ||
        whole.warnings.size() == kDosboxMaxWarnings);
  for (std::size_t i = 0; i < whole.warnings.size(); ++i) {
    const DosboxWarning& warning = whole.warnings[i];
    check(warning.line >= 1 && warning.line <= lines);
    check(i == 0 || whole.warnings[i - 1].line <= warning.line);
    check(!warning.text.empty());
  }

  const DosboxAutoexec bytewise = read_in_pieces(input, 1);
  check(bytewise.mounts.size() == whole.mounts.size());
  for (std::size_t i = 0; i < whole.mounts.size(); ++i) {
    check(same(bytewise.mounts[i], whole.mounts[i]));
  }
  check(bytewise.warnings.size() == whole.warnings.size());
  for (std::size_t i = 0; i < whole.warnings.size(); ++i) {
    check(bytewise.warnings[i].line == whole.warnings[i].line);
    check(bytewise.warnings[i].text == whole.warnings[i].text);
  }
  check(bytewise.warnings_left_out == whole.warnings_left_out);
  return 0;
}
