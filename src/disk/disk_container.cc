/*
 * Turns an image file into the disk inside it: the first sector is read once, the format is told
 * from it, and the file goes to the opener for that format. Ownership moves along with the file,
 * so a failure on the way also closes the caller's handle to it. A file shorter than a sector
 * takes its own path, as only a VMDK descriptor is looked for there. The functions at the end word
 * the messages and check the bounds that container formats share.
 */
#include "disk/disk_container.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "disk/dynamic_vhd.h"
#include "disk/image_format.h"
#include "disk/qcow2.h"
#include "disk/sector_size.h"
#include "disk/vdi.h"
#include "disk/vhd_layout.h"
#include "disk/vmdk.h"
#include "disk/vmdk_layout.h"
#include "host/hint.h"

namespace kva2zeb {

namespace {

// A dynamic VHD's footer at the end without its copy at the start is
// damage, not a raw image.
std::unique_ptr<ImageFile> open_raw(std::unique_ptr<ImageFile> file,
                                    const std::string& name,
                                    const std::uint8_t* head,
                                    std::string* err) {
  bool dynamic = false;
  // The return value tells only whether the check could be made; its answer is in dynamic.
  if (!ends_in_dynamic_footer(file.get(), head, &dynamic, err)) return nullptr;
  if (!dynamic) return file;
  return open_dynamic_vhd(std::move(file), name, head, err);
}

std::unique_ptr<ImageFile> open_vhd(std::unique_ptr<ImageFile> file,
                                    const std::string& name,
                                    const ImageFormat& format,
                                    const std::uint8_t* head,
                                    std::string* err) {
  // Refused before anything else is read, as the image alone does not make up a whole disk.
  if (format.vhd_type == vhd::kDifferencing) {
    *err = with_hint(
        with_hint(name + ": a differencing VHD, which holds only what changed "
                         "since its parent disk",
                  "merge it into its parent first (qemu-img commit " + name +
                      ", or the merge of the program that made it) and use "
                      "the parent"),
        "or make one raw image of both: " + raw_image_command(name));
    return nullptr;
  }
  // A fixed VHD's footer at the start is for locate_fat_volume to refuse.
  if (format.vhd_type != vhd::kDynamic) return file;
  return open_dynamic_vhd(std::move(file), name, head, err);
}

// A descriptor file may be shorter than a sector; any other short file is
// for locate_fat_volume to refuse.
std::unique_ptr<ImageFile> open_short(std::unique_ptr<ImageFile> file,
                                      const std::string& path,
                                      DiskImages* images, std::string* err) {
  // sizeof also counts the closing NUL of the text, which is not part of what the file must start
  // with.
  constexpr std::size_t kStart = sizeof vmdk::kDescriptorStart - 1;
  std::uint8_t head[kSectorSize] = {};
  const auto size = static_cast<std::size_t>(file->size());
  if (size < kStart) return file;
  // open_disk sends only files below kSectorSize here, so the read fits in head.
  if (!file->read_at(0, head, size, err)) return nullptr;
  if (std::memcmp(head, vmdk::kDescriptorStart, kStart) != 0) return file;
  // Passes the bytes really read, not sizeof head, so that the zeros after them are not taken for
  // descriptor text.
  return open_vmdk(std::move(file), path, images, head, size, err);
}

}  // namespace

std::unique_ptr<ImageFile> open_disk(std::unique_ptr<ImageFile> file,
                                     const std::string& path,
                                     DiskImages* images, std::string* err) {
  if (file->size() < kSectorSize) {
    return open_short(std::move(file), path, images, err);
  }
  std::uint8_t head[kSectorSize];
  if (!file->read_at(0, head, sizeof head, err)) return nullptr;
  // With no footer given, a fixed VHD, which has its footer only at the end, counts as raw here
  // and passes through open_raw.
  const ImageFormat format = image_format(head, nullptr);
  switch (format.kind) {
    case ImageFormat::Kind::kRaw:
      return open_raw(std::move(file), path, head, err);
    case ImageFormat::Kind::kVhd:
      return open_vhd(std::move(file), path, format, head, err);
    case ImageFormat::Kind::kQcow2:
      return open_qcow2(std::move(file), path, images, err);
    case ImageFormat::Kind::kVdi:
      return open_vdi(std::move(file), path, head, err);
    case ImageFormat::Kind::kVmdk:
      return open_vmdk(std::move(file), path, images, head, sizeof head, err);
  }
  // Each case returns, so only a kind that the switch does not name gets here.
  return file;
}

std::string container_damage(const std::string& name, const char* container,
                             const std::string& what) {
  return with_hint(name + ": the " + container + " is damaged: " + what +
                       "; it was left as it was",
                   "restore it from a backup");
}

bool within_disk(const std::string& name, const char* disk_kind,
                 const char* action, std::uint64_t offset, std::size_t size,
                 std::uint64_t disk_size, std::string* err) {
  // Comparing offset first keeps the subtraction from wrapping, and offset + size, which could
  // overflow, is never formed. On a disk of 1000 bytes, 100 bytes at 900 fit (100 <= 100) and 101
  // do not; zero bytes at 1000 also pass.
  if (offset <= disk_size && size <= disk_size - offset) return true;
  *err = std::string("cannot ") + action + " " + name + " at " +
         std::to_string(offset) + ": the " + disk_kind + " disk ends at " +
         std::to_string(disk_size);
  return false;
}

std::string raw_image_command(const std::string& image_name) {
  return "qemu-img convert -O raw " + image_name + " raw.img";
}

std::string convert_to_raw_hint(const std::string& image_name) {
  return "convert it to a raw image first: " + raw_image_command(image_name);
}

}  // namespace kva2zeb
