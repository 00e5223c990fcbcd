/*
 * Finds the drive that a DOS path is on, makes that drive at its first use, and passes the request
 * on to it. Each public call goes through drive_of, which leaves the path's names in names_ for
 * the drive to read, so names_ holds good only until the next call. make_root_drive chooses
 * between an image and a host directory, and make_drive wraps the result where the drive is
 * read-only. Drives report errors without the DOS path, which this layer puts in front.
 */
#include "drives/dos_drive.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/disk_image.h"
#include "dos/dos_names.h"
#include "dos/drive_letter.h"
#include "drives/host_directory_drive.h"
#include "drives/image_drive.h"
#include "host/hint.h"

namespace kva2zeb {

namespace {

// A drive that DOS may read but not write, as a CD-ROM or a drive mounted
// -ro: every replace is refused with why.
class ReadOnlyDrive : public Drive {
 public:
  // Takes over the drive that it guards; why is the text of each refusal, without the DOS path,
  // which DosDrives adds.
  ReadOnlyDrive(std::unique_ptr<Drive> drive, std::string why)
      : drive_(std::move(drive)), why_(std::move(why)) {}

  Lookup find(const DosNames& path, FileInfo* info, std::string* shown_as,
              std::string* err) override {
    return drive_->find(path, info, shown_as, err);
  }
  std::unique_ptr<InputFile> open_for_reading(const DosNames& path,
                                              Lookup* found,
                                              std::string* err) override {
    return drive_->open_for_reading(path, found, err);
  }
  // The guarded drive is not asked at all, so neither a replace nor the check of one reaches it.
  bool replace_file(const DosNames&, const std::string&,
                    std::string* err) override {
    *err = why_;
    return false;
  }
  bool list_directory(const DosNames& path, std::vector<std::string>* names,
                      std::string* err) override {
    return drive_->list_directory(path, names, err);
  }
  bool spelled_twice(const DosNames& path, std::string* what) override {
    return drive_->spelled_twice(path, what);
  }
  bool check_replace(const DosNames&, const std::string&, std::string*,
                     std::string* err) override {
    *err = why_;
    return false;
  }

 private:
  std::unique_ptr<Drive> drive_;
  std::string why_;
};

// The letter of a path's drive part ("D:", or none for C:), or '\0' for
// one that names no drive.
char letter_named(std::string_view named) {
  // 'C' stands for a path without a drive; of_letter overwrites it for a letter in either case, so
  // "d:" gives 'D'. For "1:" it fails, and the result is '\0'.
  DriveLetter drive('C');
  return named.empty() || DriveLetter::of_letter(named[0], &drive)
             ? drive.letter()
             : '\0';
}

}  // namespace

char drive_letter_of(const std::string& dos_path) {
  return letter_named(split_dos_drive_and_name(dos_path).drive);
}

std::string dos_path_error(const std::string& dos_path,
                           const std::string& what) {
  return dos_path + ": " + what;
}

DosDrives::DosDrives(const Host& host, DriveRoots roots)
    : host_(host), roots_(std::move(roots)) {}

DosDrives::~DosDrives() = default;

// The pointer stays owned by drives_ and is good as long as this object. *names is filled only on
// success.
Drive* DosDrives::drive_of(const std::string& dos_path, DosNames* names,
                           std::string* err) {
  const std::string_view named = split_dos_drive_and_name(dos_path).drive;
  const char drive = letter_named(named);
  // What follows the drive part: "\A" of "C:\A", or the whole path where no drive is named.
  const std::string_view rest = std::string_view(dos_path).substr(named.size());
  // This must come before the index is worked out, as '\0' has no place among the drives.
  if (drive == '\0') {
    *err = dos_path_error(dos_path, "drive " + std::string(named) +
                                        " stands for no host directory");
    return nullptr;
  }
  const auto index = DriveLetter(drive).index();
  // An empty path marks a letter without a root. That is answered here and not kept in
  // drive_errors_, so the hint is looked for at each such call.
  if (roots_[index].path.empty()) {
    *err = dos_path_error(dos_path, drive_root_text(roots_, drive));
    const std::string hint = dosbox_conf_hint(roots_, host_.files, drive);
    if (!hint.empty()) *err = with_hint(*err, hint);
    return nullptr;
  }
  // A drive is tried only while it has neither an object nor an error. A failure that left its
  // reason is thus remembered, and later paths on that drive get the same reason without another
  // look at the host.
  if (drives_[index] == nullptr && drive_errors_[index].empty()) {
    drives_[index] = make_drive(index);
  }
  if (drives_[index] == nullptr) {
    *err = dos_path_error(dos_path, drive_errors_[index]);
    return nullptr;
  }
  split_dos_path(rest, names);
  return drives_[index].get();
}

std::unique_ptr<Drive> DosDrives::make_drive(std::size_t index) {
  std::unique_ptr<Drive> drive = make_root_drive(index);
  // A null drive passes through unwrapped, with its reason already in drive_errors_. Images and
  // host directories are guarded alike.
  if (drive != nullptr && roots_[index].read_only) {
    drive = std::make_unique<ReadOnlyDrive>(
        std::move(drive), "drive " + DriveLetter::at(index).text() +
                              " is mounted read-only (" +
                              roots_[index].mounted_by + ")");
  }
  return drive;
}

std::unique_ptr<Drive> DosDrives::make_root_drive(std::size_t index) {
  const DriveRoot& drive_root = roots_[index];
  const std::string& root = drive_root.path;
  // A reference to the kept error, so whatever is written here is what drive_of later reports and
  // takes as the sign of a failed try.
  std::string& err = drive_errors_[index];
  // A root already marked unusable is refused before the host is asked about it.
  if (!drive_root.unusable.empty()) {
    err = "drive " + DriveLetter::at(index).text() + " is " + root + " (" +
          drive_root.mounted_by + "); " + drive_root.unusable;
    return nullptr;
  }
  FileInfo info;
  const Lookup found = host_.files->probe(root, &info, &err);
  // A root that is a file is taken as a disk image; the partition matters only here.
  if (found == Lookup::kFound && info.kind == FileInfo::Kind::kFile) {
    const std::string setting =
        partition_setting(roots_, DriveLetter::at(index).letter());
    // Starts as the first FAT partition; the parse is handed the drive's own setting and can stop
    // the drive from being made.
    int partition = kFirstFatPartition;
    if (!parse_partition_number(drive_root.partition, setting, &partition,
                                &err)) {
      return nullptr;
    }
    std::unique_ptr<Drive> image = ImageDrive::open(
        host_.images, host_.interrupts, root, partition, setting, &err);
    // An empty error would look like a drive not yet tried, so a failure without a reason is given
    // one.
    if (image == nullptr && err.empty()) err = "cannot open " + root;
    return image;
  }
  if (found == Lookup::kFailed) return nullptr;
  // Reached for a directory and also for a root that is missing; the drive is told which by found
  // and info.
  return std::make_unique<HostDirectoryDrive>(host_.files, host_.interrupts,
                                              root, found, info);
}

Lookup DosDrives::find(const std::string& dos_path, FileInfo* info,
                       std::string* shown_as, std::string* err) {
  Drive* drive = drive_of(dos_path, &names_, err);
  if (drive == nullptr) return Lookup::kFailed;
  const Lookup found = drive->find(names_, info, shown_as, err);
  // A missing file is an answer, not an error, so only kFailed gets the path put in front.
  if (found == Lookup::kFailed) *err = dos_path_error(dos_path, *err);
  return found;
}

std::unique_ptr<InputFile> DosDrives::open_for_reading(
    const std::string& dos_path, Lookup* found, std::string* err) {
  *found = Lookup::kFailed;
  // *found is already kFailed, which is the answer where the path has no drive.
  Drive* drive = drive_of(dos_path, &names_, err);
  if (drive == nullptr) return nullptr;
  std::unique_ptr<InputFile> file = drive->open_for_reading(names_, found, err);
  if (file == nullptr) *err = dos_path_error(dos_path, *err);
  return file;
}

template <typename Act>
bool DosDrives::on_drive(const std::string& dos_path, std::string* err,
                         Act act) {
  Drive* drive = drive_of(dos_path, &names_, err);
  if (drive == nullptr) return false;
  // Only act's own error needs the path in front, as drive_of has named it in its errors.
  if (!act(drive)) {
    *err = dos_path_error(dos_path, *err);
    return false;
  }
  return true;
}

bool DosDrives::replace_dos_file(const std::string& dos_path,
                                 const std::string& contents,
                                 std::string* err) {
  // names_ is read when the lambda runs, after on_drive has filled it through drive_of.
  return on_drive(dos_path, err, [&](Drive* drive) {
    return drive->replace_file(names_, contents, err);
  });
}

bool DosDrives::list_directory(const std::string& dos_path,
                               std::vector<std::string>* names,
                               std::string* err) {
  return on_drive(dos_path, err, [&](Drive* drive) {
    return drive->list_directory(names_, names, err);
  });
}

bool DosDrives::spelled_twice(const std::string& dos_path, std::string* what) {
  // A drive that cannot be had says so at the look-up.
  std::string ignored;
  // Even with its error dropped, this call may make the drive, and a failure is kept for the
  // look-up to report.
  Drive* drive = drive_of(dos_path, &names_, &ignored);
  return drive != nullptr && drive->spelled_twice(names_, what);
}

bool DosDrives::check_replace_dos_file(const std::string& dos_path,
                                       const std::string& contents,
                                       std::string* not_checked,
                                       std::string* err) {
  // Takes the same way to the drive as replace_dos_file, so a path without a usable drive is
  // refused in the same words.
  return on_drive(dos_path, err, [&](Drive* drive) {
    return drive->check_replace(names_, contents, not_checked, err);
  });
}

}  // namespace kva2zeb
