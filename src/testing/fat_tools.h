// Makes FAT images for the tests with the host's FAT tools (mkfs.fat,
// mtools, sfdisk, fsck.fat, qemu-img) and checks them with the same tools, so
// that what is read and written here agrees with what another implementation
// reads and writes.
#ifndef KVA2ZEB_TESTING_FAT_TOOLS_H_
#define KVA2ZEB_TESTING_FAT_TOOLS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kva2zeb {

// Why the tests cannot run the FAT tools here ("no mkfs.fat, sfdisk"),
// empty when they can.
std::string fat_tools_unavailable();

// Skips the test where the tools cannot run, saying why.
#define SKIP_WITHOUT_FAT_TOOLS()                                        \
  do {                                                                  \
    const std::string unavailable = ::kva2zeb::fat_tools_unavailable(); \
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;              \
  } while (false)

// Runs a shell command; returns its exit status and sets *output to what it
// wrote to stdout and stderr.
int run_command(const std::string& command, std::string* output);

std::string shell_quote(const std::string& text);

// Runs command and fails the test, showing its output, unless it exits 0.
void must_run(const std::string& command);

// The kinds of volume the tests make: a 1.44 MB floppy (FAT12), a small
// FAT16 volume and a sparse FAT32 volume, each with one sector per cluster
// so that a few files fill a directory cluster.
enum class FatKind { kFloppy12, kFat16, kFat32 };
// Makes a new volume at path; extra goes to mkfs.fat as it is.
void make_volume(FatKind kind, const std::string& path,
                 const std::string& extra = "");

// An mtools command (mcopy, mmd, mattrib, ...) on the volume at offset bytes
// into image; args name the volume's files as "::/DIR/FILE".
void mtools(const std::string& tool, const std::string& image,
            const std::string& args, std::uint64_t offset = 0);

// A file's bytes as mtools reads them out of the volume.
std::string mtools_read(const std::string& image, const std::string& dos_path,
                        std::uint64_t offset = 0);

// Puts a file with contents into the volume at dos_path.
void mtools_put(const std::string& image, const std::string& dos_path,
                const std::string& contents, std::uint64_t offset = 0);

// What fsck.fat -n says about the volume at offset, length bytes into
// image (the whole file if 0), besides its banner and its summary line.
struct FsckReport {
  int exit_code = -1;
  std::vector<std::string> messages;
};
FsckReport fsck_volume(const std::string& image, std::uint64_t offset = 0,
                       std::uint64_t length = 0);

// Whether fsck.fat -n says no worse after a failed or lost write than
// that clusters are held by a chain but no file, that FAT copies differ
// (one written, the other not yet), or that FAT32's free count is unknown
// (marked so while the FAT changes).
bool harmless_after_fault(const std::string& message);

// An MBR disk of size bytes; each partition is "start=S, size=N, type=T" as
// sfdisk reads it.
void make_mbr_disk(const std::string& path, std::uint64_t size,
                   const std::vector<std::string>& partitions);

// Copies a volume file into an image at offset, leaving the rest as it is.
void place_volume(const std::string& volume, const std::string& image,
                  std::uint64_t offset);

// The dynamic VHD that qemu-img makes of a raw image, and the raw image
// that it reads back from a VHD (its disk rounded up to whole cylinders).
void make_dynamic_vhd(const std::string& raw, const std::string& vhd);
void read_back_vhd(const std::string& vhd, const std::string& raw);

// The image that qemu-img makes of a raw one with format, its -O and any
// -o ("qcow2 -o compat=0.10"), and the raw image that it reads back from
// an image of any kind it knows.
void convert_image(const std::string& raw, const std::string& image,
                   const std::string& format);
void read_back_image(const std::string& image, const std::string& raw);

// The 512-byte footer of a VHD of the given type (2 fixed, 3 dynamic) for
// a disk of disk_size bytes, with its checksum.
std::string vhd_footer(std::uint32_t type, std::uint64_t disk_size);

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTING_FAT_TOOLS_H_
