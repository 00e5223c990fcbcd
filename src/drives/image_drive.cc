#include "drives/image_drive.h"

#include <utility>

#include "fat/dynamic_vhd.h"

namespace kva2zeb {

std::unique_ptr<ImageDrive> ImageDrive::open(DiskImages* images,
                                             Interrupts* interrupts,
                                             std::string path, int partition,
                                             std::string partition_variable,
                                             std::string* err) {
  std::unique_ptr<ImageDrive> drive(
      new ImageDrive(images, interrupts, std::move(path), partition,
                     std::move(partition_variable)));
  if (!drive->read_volume(err)) return nullptr;
  return drive;
}

bool ImageDrive::read_volume(std::string* err) {
  if (volume_ != nullptr) return true;
  std::unique_ptr<ImageFile> file = images_->open_image(path_, false, err);
  if (file == nullptr) return false;
  image_ = open_disk(std::move(file), path_, err);
  if (image_ == nullptr) return false;
  VolumeLocation location;
  if (!locate_fat_volume(image_.get(), path_, partition_, partition_variable_,
                         &location, err)) {
    return false;
  }
  volume_name_ = volume_name(path_, location);
  volume_ = FatVolume::open(image_.get(), volume_name_, location, err,
                            images_->clock());
  return volume_ != nullptr;
}

std::string ImageDrive::volume_path(const DosNames& path) const {
  return volume_name_ + ":" + dos_path_text(path);
}

Lookup ImageDrive::find(const DosNames& path, FileInfo* info,
                        std::string* shown_as, std::string* err) {
  const bool read = read_volume(err);
  *shown_as = volume_path(path);
  if (!read) return Lookup::kFailed;
  return volume_->find(path, info, err);
}

std::unique_ptr<InputFile> ImageDrive::open_for_reading(const DosNames& path,
                                                        Lookup* found,
                                                        std::string* err) {
  if (!read_volume(err)) {
    *found = Lookup::kFailed;
    return nullptr;
  }
  std::unique_ptr<InputFile> file = volume_->open_for_reading(path, found, err);
  if (file != nullptr) return file;
  if (*found == Lookup::kMissing) {
    *err = volume_path(path) + " does not exist";
  } else if (*found == Lookup::kFound) {
    *found = Lookup::kFailed;
    *err = "cannot open " + volume_path(path) + ": not a file";
  }
  return nullptr;
}

bool ImageDrive::replace_file(const DosNames& path, const std::string& contents,
                              std::string* err) {
  // The steps leave the old file or the new one whenever they stop, but an
  // interrupted replace would leave clusters that no file holds.
  std::unique_ptr<InterruptGuard> guard = interrupts_->defer();
  if (!read_volume(err)) return false;
  // The image is held against other programs only while the file is
  // replaced inside it; the volume reads through the writer meanwhile.
  std::unique_ptr<ImageFile> file = images_->open_image(path_, true, err);
  const ImageFile* opened = file.get();
  std::unique_ptr<ImageFile> writer =
      file == nullptr ? nullptr : open_disk(std::move(file), path_, err);
  if (writer != nullptr &&
      volume_->replace_through(writer.get(), path, contents, err)) {
    // A dynamic VHD's reader knows its blocks as they were before the
    // writer added some: the volume is read again when next needed.
    if (writer.get() != opened) {
      volume_.reset();
      image_.reset();
    }
    return true;
  }
  // A volume that failed a replace is not to be used again: it is read
  // again when next needed.
  volume_.reset();
  image_.reset();
  return false;
}

}  // namespace kva2zeb
