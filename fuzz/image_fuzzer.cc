// Any bytes, as a disk image: taking a dynamic VHD's disk, finding its volume,
// looking names up, listing directories and reading files end in an answer or
// an error that names the image, never in a hang or a crash. A replace of the
// data file either refuses and leaves every byte as it was, or reads back what
// it wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "disk/disk_container.h"
#include "disk/disk_image.h"
#include "fat/fat_volume.h"
#include "testing/memory_image.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

bool names_the_image(const std::string& err) {
  return err.rfind("image.img", 0) == 0 || err.rfind("cannot read", 0) == 0;
}

// Reads every file and lists every directory down to depth levels below
// the directory at path.
void walk(kva2zeb::FatVolume* volume, const std::vector<std::string>& path,
          int depth) {
  using namespace kva2zeb;
  std::vector<std::string> names;
  std::string err;
  if (!volume->list_directory(path, &names, &err)) {
    check(names_the_image(err));
    return;
  }
  for (const std::string& name : names) {
    std::vector<std::string> child = path;
    child.push_back(name);
    FileInfo info;
    const Lookup found = volume->find(child, &info, &err);
    if (found == Lookup::kFailed) check(names_the_image(err));
    // A damaged entry may hold a name that no look-up makes.
    if (found != Lookup::kFound) continue;
    if (info.kind == FileInfo::Kind::kDirectory) {
      if (depth > 0) walk(volume, child, depth - 1);
      continue;
    }
    Lookup opened;
    std::unique_ptr<InputFile> file =
        volume->open_for_reading(child, &opened, &err);
    if (file == nullptr) {
      check(names_the_image(err));
      continue;
    }
    std::string data;
    if (!read_up_to(file.get(), 1 << 20, &data, &err)) {
      check(names_the_image(err));
    }
  }
}

// The replace of a run, into a copy of the image that may be written.
void replace(const std::string& bytes, kva2zeb::VolumeLocation location) {
  using namespace kva2zeb;
  MemoryImage image(bytes);
  std::string err;
  std::unique_ptr<ImageFile> disk = open_disk(
      std::make_unique<ImageView>(&image), "image.img", nullptr, &err);
  // Some kinds are read but not written (a streamOptimized VMDK).
  if (disk == nullptr) {
    check(names_the_image(err));
    return;
  }
  std::unique_ptr<FatVolume> volume =
      FatVolume::open(disk.get(), "image.img", location, &err);
  if (volume == nullptr) return;
  const std::vector<std::string> path = {"_DAT", "DOSMGR.DAT"};
  const std::string contents(1300, 'z');
  if (!volume->replace_through(disk.get(), path, contents, &err)) {
    check(names_the_image(err));
    check(image.bytes() == bytes);
    return;
  }
  Lookup found;
  std::unique_ptr<InputFile> file =
      volume->open_for_reading(path, &found, &err);
  check(file != nullptr);
  std::string data;
  check(read_up_to(file.get(), 1 << 20, &data, &err) && data == contents);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace kva2zeb;
  MemoryImage image(std::string(reinterpret_cast<const char*>(data), size),
                    false);
  std::string err;
  std::unique_ptr<ImageFile> disk = open_disk(
      std::make_unique<ImageView>(&image), "image.img", nullptr, &err);
  if (disk == nullptr) {
    check(names_the_image(err));
    return 0;
  }
  const std::uint64_t disk_size = disk->size();
  for (int partition : {kFirstFatPartition, 1, 5}) {
    VolumeLocation location;
    if (!locate_fat_volume(disk.get(), "image.img", partition,
                           "KVA2ZEB_DRIVE_C_PARTITION", &location, &err)) {
      check(names_the_image(err));
      continue;
    }
    check(location.offset <= disk_size &&
          location.length <= disk_size - location.offset);
    std::unique_ptr<FatVolume> volume =
        FatVolume::open(disk.get(), "image.img", location, &err);
    if (volume == nullptr) {
      check(names_the_image(err));
      continue;
    }
    walk(volume.get(), {}, 2);
    FileInfo info;
    volume->find({"_DAT", "DOSMGR.DAT"}, &info, &err);
    replace(image.bytes(), location);
  }
  return 0;
}
