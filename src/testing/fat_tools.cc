/*
 * Runs mkfs.fat, mtools, sfdisk, dd and qemu-img through the shell to make, fill, check and
 * convert disk images. Commands go through run_command, mostly by way of must_run, which fails the
 * test with the command's output. Paths are quoted with shell_quote, while options and tool
 * arguments enter the command line as they are. The last function builds a VHD footer in memory
 * without any tool.
 */
#include "testing/fat_tools.h"

#include <gtest/gtest.h>
#include <stdio.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <sstream>

#include "testing/test_support.h"

namespace kva2zeb {

namespace {

// The checks that mtools makes of a volume's geometry refuse images that
// are no floppies of a known size.
const char kMtoolsEnvironment[] = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 ";

// mtools takes a byte offset after the image's name, as in disk.img@@1048576 for a volume 1 MiB
// in.
std::string image_argument(const std::string& image, std::uint64_t offset) {
  return shell_quote(offset == 0 ? image
                                 : image + "@@" + std::to_string(offset));
}

}  // namespace

std::string fat_tools_unavailable() {
  // Under Wine the tools are the Linux host's, which a Windows program
  // cannot start.
  if (kWindowsHost) return "the FAT tools are not available on Windows";
  // Stays empty when every tool is found; otherwise it reads like "no mcopy, dd".
  std::string missing;
  for (const char* tool : {"mkfs.fat", "fsck.fat", "mcopy", "mmd", "mattrib",
                           "sfdisk", "dd", "qemu-img"}) {
    std::string ignored;
    if (run_command(std::string("command -v ") + tool +
                        " ||"
                        " test -x /sbin/" +
                        tool +
                        " ||"
                        " test -x /usr/sbin/" +
                        tool,
                    &ignored) != 0) {
      missing += (missing.empty() ? "no " : ", ") + std::string(tool);
    }
  }
  return missing;
}

int run_command(const std::string& command, std::string* output) {
#ifdef _WIN32
  *output = "cannot run " + command + ": " + fat_tools_unavailable();
  return -1;
#else
  // The parentheses make 2>&1 cover every command in the text, so error messages land in output
  // too.
  const std::string full =
      "PATH=\"$PATH:/sbin:/usr/sbin\"; (" + command + ") 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return -1;
  output->clear();
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output->append(buffer, n);
  }
  const int status = pclose(pipe);
  // A shell ended by a signal has no exit status and gives -1, as a failed popen does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void must_run(const std::string& command) {
  std::string output;
  const int status = run_command(command, &output);
  // A failed ASSERT returns from this function only, so the caller carries on with its next step.
  ASSERT_EQ(status, 0) << command << "\n" << output;
}

void make_volume(FatKind kind, const std::string& path,
                 const std::string& extra) {
  const char* how = kind == FatKind::kFloppy12 ? "-F 12 -C"
                    : kind == FatKind::kFat16  ? "-F 16 -s 1 -C"
                                               : "-F 32 -s 1 -C";
  // With one sector per cluster, 40960 KiB gives 81,920 sectors, which leaves more than the 65,525
  // clusters that FAT32 needs at least. The 4096 KiB volume has 8,192 sectors and stays within
  // FAT16's range.
  const char* kilobytes = kind == FatKind::kFloppy12 ? "1440"
                          : kind == FatKind::kFat16  ? "4096"
                                                     : "40960";
  must_run("mkfs.fat " + std::string(how) + " " + extra + " " +
           shell_quote(path) + " " + kilobytes);
}

void mtools(const std::string& tool, const std::string& image,
            const std::string& args, std::uint64_t offset) {
  must_run(std::string(kMtoolsEnvironment) + tool + " -i " +
           image_argument(image, offset) + " " + args);
}

std::string mtools_read(const std::string& image, const std::string& dos_path,
                        std::uint64_t offset) {
  TempDir out;
  const std::string copy = out / "copy";
  // With -n, and -o in mtools_put, mcopy overwrites without asking, so it does not wait for an
  // answer.
  mtools("mcopy -n", image,
         shell_quote("::" + dos_path) + " " + shell_quote(copy), offset);
  return read_file(copy);
}

void mtools_put(const std::string& image, const std::string& dos_path,
                const std::string& contents, std::uint64_t offset) {
  TempDir in;
  write_file(in / "file", contents);
  mtools("mcopy -o", image,
         shell_quote(in / "file") + " " + shell_quote("::" + dos_path), offset);
}

FsckReport fsck_volume(const std::string& image, std::uint64_t offset,
                       std::uint64_t length) {
  TempDir out;
  std::string volume = image;
  // fsck.fat checks a volume from the start of a file, so one inside a disk is copied out first.
  // Both numbers should be multiples of 512, and an offset needs a length, since count=0 copies
  // nothing.
  if (offset != 0 || length != 0) {
    volume = out / "volume";
    must_run("dd status=none bs=512 if=" + shell_quote(image) + " of=" +
             shell_quote(volume) + " skip=" + std::to_string(offset / 512) +
             " count=" + std::to_string(length / 512));
  }
  FsckReport report;
  std::string output;
  // A nonzero exit code is a result for the caller to judge, so this does not go through must_run.
  report.exit_code = run_command("fsck.fat -n " + shell_quote(volume), &output);
  std::istringstream lines(output);
  const std::string summary = volume + ": ";
  for (std::string line; std::getline(lines, line);) {
    const bool banner = line.rfind("fsck.fat ", 0) == 0;
    const bool summary_line = line.rfind(summary, 0) == 0 &&
                              line.find(" files, ") != std::string::npos;
    // The version banner and the closing count of files and clusters are left out, so what remains
    // is what fsck.fat had to say about the volume.
    if (!banner && !summary_line) report.messages.push_back(line);
  }
  return report;
}

void make_mbr_disk(const std::string& path, std::uint64_t size,
                   const std::vector<std::string>& partitions) {
  // The doubled backslash leaves \n in the text for the shell's printf to turn into a line end.
  // The script is printf's format, in single quotes, so a partition must hold neither a quote nor
  // a percent sign.
  std::string script = "label: dos\\n";
  for (const std::string& partition : partitions) script += partition + "\\n";
  must_run("truncate -s " + std::to_string(size) + " " + shell_quote(path) +
           " && printf '" + script + "' | sfdisk -q " + shell_quote(path));
}

void place_volume(const std::string& volume, const std::string& image,
                  std::uint64_t offset) {
  // Without conv=notrunc, dd would cut off the image after the volume. The seek counts blocks of
  // 512 bytes, so an offset of 1,048,576 becomes 2048.
  must_run("dd status=none conv=notrunc bs=512 if=" + shell_quote(volume) +
           " of=" + shell_quote(image) +
           " seek=" + std::to_string(offset / 512));
}

bool harmless_after_fault(const std::string& message) {
  return message.empty() || message == "Leaving filesystem unchanged." ||
         message.rfind("Free cluster summary uninitialized", 0) == 0 ||
         message == "FATs differ but appear to be intact." ||
         message == "  Using first FAT." ||
         (message.rfind("Reclaimed ", 0) == 0 &&
          message.find(" unused cluster") != std::string::npos);
}

void make_dynamic_vhd(const std::string& raw, const std::string& vhd) {
  // vpc is qemu-img's name for the VHD format.
  must_run("qemu-img convert -f raw -O vpc -o subformat=dynamic " +
           shell_quote(raw) + " " + shell_quote(vhd));
}

void read_back_vhd(const std::string& vhd, const std::string& raw) {
  must_run("qemu-img convert -f vpc -O raw " + shell_quote(vhd) + " " +
           shell_quote(raw));
}

void convert_image(const std::string& raw, const std::string& image,
                   const std::string& format) {
  must_run("qemu-img convert -f raw -O " + format + " " + shell_quote(raw) +
           " " + shell_quote(image));
}

void read_back_image(const std::string& image, const std::string& raw) {
  // No source format is named, so qemu-img detects it from the image.
  must_run("qemu-img convert -O raw " + shell_quote(image) + " " +
           shell_quote(raw));
}

std::string vhd_footer(std::uint32_t type, std::uint64_t disk_size) {
  std::string footer(512, '\0');
  // VHD fields are big-endian, so the highest byte goes first: 512 in four bytes is 00 00 02 00.
  auto put_be = [&footer](std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      footer[at + static_cast<std::size_t>(i)] =
          static_cast<char>(value >> (8 * (bytes - 1 - i)) & 0xff);
    }
  };
  footer.replace(0, 8, "conectix");
  put_be(8, 2, 4);                         // features: reserved bit
  put_be(12, 0x00010000, 4);               // format version
  // A fixed disk, type 2, has no dynamic header and stores all ones here. Other types point to
  // byte 512, just after the footer's copy at the start of the file.
  put_be(16, type == 2 ? ~0ull : 512, 8);  // data offset
  footer.replace(28, 4, "tst ");
  put_be(40, disk_size, 8);                  // original size
  put_be(48, disk_size, 8);                  // current size
  // 1024 cylinders, 16 heads and 63 sectors, whatever disk_size is.
  put_be(56, 0x04000000 | 16 << 8 | 63, 4);  // geometry
  put_be(60, type, 4);
  // The checksum is the complement of the sum of all bytes with its own field still zero, so it
  // must come after every other field. A sum of 0x1000 is stored as 0xFFFFEFFF.
  std::uint32_t sum = 0;
  for (char c : footer) sum += static_cast<unsigned char>(c);
  put_be(64, ~sum, 4);
  return footer;
}

}  // namespace kva2zeb
