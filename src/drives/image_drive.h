// A drive that is a FAT volume inside a disk image file, read and written
// directly, without mounting it.
#ifndef KVA2ZEB_DRIVES_IMAGE_DRIVE_H_
#define KVA2ZEB_DRIVES_IMAGE_DRIVE_H_

#include <memory>
#include <string>

#include "dos/dos_names.h"
#include "drives/drive.h"
#include "fat/fat_volume.h"
#include "host/file_system.h"
#include "host/image_file.h"
#include "host/interrupts.h"

namespace kva2zeb {

class ImageDrive : public Drive {
 public:
  // Opens the image at the host path for reading and finds its volume, in
  // the given partition (kFirstFatPartition for the first FAT one), which
  // the setting partition_variable chooses. Null, with *err, when the image
  // cannot be read or holds no volume to use. The image is opened through
  // images, whose clock stamps the files that the drive replaces.
  static std::unique_ptr<ImageDrive> open(DiskImages* images,
                                          Interrupts* interrupts,
                                          std::string path, int partition,
                                          std::string partition_variable,
                                          std::string* err);

  Lookup find(const DosNames& path, FileInfo* info, std::string* shown_as,
              std::string* err) override;
  std::unique_ptr<InputFile> open_for_reading(const DosNames& path,
                                              Lookup* found,
                                              std::string* err) override;
  // Opens the image for writing only now, holding it against other
  // programs while the file is replaced inside it.
  bool replace_file(const DosNames& path, const std::string& contents,
                    std::string* err) override;
  bool check_replace(const DosNames& path, const std::string& contents,
                     std::string* not_checked, std::string* err) override;
  bool list_directory(const DosNames& path, std::vector<std::string>* names,
                      std::string* err) override;
  // Never: a FAT directory holds each name once, in whatever case.
  bool spelled_twice(const DosNames&, std::string*) override { return false; }

 private:
  ImageDrive(DiskImages* images, Interrupts* interrupts, std::string path,
             int partition, std::string partition_variable)
      : images_(images),
        interrupts_(interrupts),
        path_(std::move(path)),
        partition_(partition),
        partition_variable_(std::move(partition_variable)),
        volume_name_(path_) {}

  // Opens the image for reading and finds its volume, unless that is done:
  // at the start, and again when a failed replace has dropped them.
  bool read_volume(std::string* err);
  // Opens the image for writing, which holds it against other programs,
  // and gives the disk it holds; *translated when that disk is not the
  // file itself but a dynamic VHD's blocks.
  std::unique_ptr<ImageFile> open_writer(bool* translated, std::string* err);
  // How messages name a file inside the image: the volume's name and the
  // file's path in the volume.
  std::string volume_path(const DosNames& path) const;

  DiskImages* images_;
  Interrupts* interrupts_;
  std::string path_;
  int partition_;
  std::string partition_variable_;
  // The image's host path, and the partition where the disk has several.
  std::string volume_name_;
  std::unique_ptr<ImageFile> image_;
  // Read through image_; both null after a failed replace until next
  // needed.
  std::unique_ptr<FatVolume> volume_;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_DRIVES_IMAGE_DRIVE_H_
