#include "drives/image_drive.h"

#include <utility>

#include "disk/disk_container.h"
#include "disk/disk_image.h"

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
  image_ = open_disk(std::move(file), path_, images_, err);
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

std::unique_ptr<ImageFile> ImageDrive::open_writer(bool* translated,
                                                   std::string* err) {
  std::unique_ptr<ImageFile> file = images_->open_image(path_, true, err);
  if (file == nullptr) return nullptr;
  const ImageFile* opened = file.get();
  std::unique_ptr<ImageFile> disk =
      open_disk(std::move(file), path_, images_, err);
  *translated = disk != nullptr && disk.get() != opened;
  return disk;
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
  bool translated = false;
  std::unique_ptr<ImageFile> writer = open_writer(&translated, err);
  if (writer != nullptr &&
      volume_->replace_through(writer.get(), path, contents, err)) {
    // A dynamic VHD's reader knows its blocks as they were before the
    // writer added some: the volume is read again when next needed.
    if (translated) {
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

bool ImageDrive::list_directory(const DosNames& path,
                                std::vector<std::string>* names,
                                std::string* err) {
  return read_volume(err) && volume_->list_directory(path, names, err);
}

bool ImageDrive::check_replace(const DosNames& path,
                               const std::string& contents,
                               std::string* not_checked, std::string* err) {
  not_checked->clear();
  if (!read_volume(err)) return false;
  // Opened for writing as the replace opens it, which tells whether another
  // program holds the image.
  bool translated = false;
  std::unique_ptr<ImageFile> writer = open_writer(&translated, err);
  return writer != nullptr &&
         volume_->check_replace_through(writer.get(), path, contents, err) &&
         writer->check_before_writing(err);
}

}  // namespace kva2zeb
