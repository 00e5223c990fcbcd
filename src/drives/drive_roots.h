// What stands for each DOS drive, as the variables and a DOSBox
// configuration file say.
#ifndef KVA2ZEB_DRIVES_DRIVE_ROOTS_H_
#define KVA2ZEB_DRIVES_DRIVE_ROOTS_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "dos/drive_letter.h"
#include "host/file_system.h"
#include "host/host.h"

namespace kva2zeb {

// The DOS drives, A: to Z:.
constexpr std::size_t kDriveCount = DriveLetter::kCount;

// What stands for one DOS drive.
struct DriveRoot {
  // A host directory or an image file; empty for a drive that does not
  // exist.
  std::string path;
  // Of an image drive: the text that chooses its partition, as
  // parse_partition_number (disk/disk_image.h) reads it; empty for its first
  // FAT partition.
  std::string partition;
  // The line of a DOSBox configuration file that mounts it, "FILE:LINE";
  // empty for a drive that an option or a variable names.
  std::string mounted_by;
  // Whether --drive names it, and whether --partition chooses its
  // partition, rather than the variables.
  bool path_from_option = false;
  bool partition_from_option = false;
  // Whether DOS may read it but not write it: a CD-ROM, or mounted -ro.
  bool read_only = false;
  // Of a drive that stands for something it cannot be used as, why: "it is
  // an ISO image (-t iso)".
  std::string unusable;
};

// What stands for each drive, and where that was said.
struct DriveRoots {
  std::array<DriveRoot, kDriveCount> drives;
  // The current directory as the host names it, where it stands for C:
  // because nothing names another; empty otherwise.
  std::string current_directory;
  // The DOSBox configuration files that the drives come from, in the order
  // that DOSBox runs them, where any were given.
  std::vector<std::string> dosbox_confs;
  // Whose rules their lines followed, for -v: "DOSBox 0.74 (--dosbox-version)";
  // empty where no file was read.
  std::string dosbox_rules;
  // Where DOSBox keeps its own configuration file on this host, looked at
  // only when no file was given and a drive that stands for nothing is
  // used: the files of DOSBox 0.74 and DOSBox Staging, and the directory of
  // DOSBox-X's, which it names after its version.
  std::vector<std::string> usual_dosbox_confs;
  std::string dosbox_x_conf_directory;

  // Drive A: is 0.
  DriveRoot& operator[](std::size_t drive) { return drives[drive]; }
  const DriveRoot& operator[](std::size_t drive) const { return drives[drive]; }
  DriveRoot& operator[](DriveLetter drive) { return drives[drive.index()]; }
  const DriveRoot& operator[](DriveLetter drive) const {
    return drives[drive.index()];
  }
};

// What the names of the drive variables begin with; the drive letter
// follows.
constexpr char kDriveVariablePrefix[] = "KVA2ZEB_DRIVE_";

// The options of both programs that name a DOSBox configuration file, a
// drive's host directory or image, and the partition of a drive's image.
constexpr const char* kDosboxConfOption = "--dosbox-conf";
constexpr const char* kDriveOption = "--drive";
constexpr const char* kPartitionOption = "--partition";
// The option that names the DOSBox whose rules the files' lines follow.
constexpr const char* kDosboxVersionOption = "--dosbox-version";

// What the command line says of the drives.
struct DriveOptions {
  // The files that --dosbox-conf names, in the order given.
  std::vector<std::string> dosbox_confs;
  // By drive, A: at 0: what --drive X=PATH and --partition X=N give, empty
  // where they are not given.
  std::array<std::string, kDriveCount> paths;
  std::array<std::string, kDriveCount> partitions;
  // What --dosbox-version names: kDosbox074, kDosboxStaging or kDosboxX
  // (drives/dosbox_conf.h); empty where it is not given.
  std::string dosbox_version;
};

// The variable that names DOSBox configuration files where no option does,
// separated as PATH separates its directories.
constexpr char kDosboxConfVariable[] = "KVA2ZEB_DOSBOX_CONF";

// The variable that names drive's host directory or image: KVA2ZEB_DRIVE_C
// for 'C'.
std::string drive_variable(char drive);

// The variable that chooses the partition of drive's image:
// KVA2ZEB_DRIVE_C_PARTITION for 'C'.
std::string partition_variable(char drive);

// KVA2ZEB_DRIVE_A to KVA2ZEB_DRIVE_Z name the drives' host directories or
// image files (an empty value counts as unset); KVA2ZEB_DRIVE_X_PARTITION
// chooses the partition of drive X:'s image. options.paths win over the
// variables, and a drive that one names takes nothing from its variables;
// options.partitions win over the partition variables.
//
// Without a configuration file (options.dosbox_confs empty, and
// KVA2ZEB_DOSBOX_CONF unset or empty) drive C: is the current directory
// unless an option or its variable names another. With files, every drive
// that no option or variable names is what
// their [autoexec] sections mount, run one after the other as dosbox -conf
// A -conf B runs them, and only that: C: too. Each of the files' warnings,
// and one for each mount of something that no drive can be, is added to
// *warnings as "FILE:LINE: warning: ...". False, with *err, when a file
// cannot be opened or read.
bool drive_roots_from_environment(const Host& host, const DriveOptions& options,
                                  DriveRoots* roots,
                                  std::vector<std::string>* warnings,
                                  std::string* err);

// The configuration files, for a message: "a.conf", "a.conf or b.conf".
std::string dosbox_confs_text(const DriveRoots& roots);

// Where no configuration file was given and DOSBox's own file is at its
// usual place, the next step for a drive that stands for nothing:
// "DOSBox's configuration file FILE is there: if it mounts drive D:, add
// --dosbox-conf FILE"; empty otherwise. Looks only whether the file is
// there, never into it.
std::string dosbox_conf_hint(const DriveRoots& roots, FileSystem* fs,
                             char drive);

// What stands for drive, for a message: "drive C: is /home/me/dos
// (KVA2ZEB_DRIVE_C)", or (--drive), the line of the configuration file that
// mounts it, the current directory, or nothing.
std::string drive_root_text(const DriveRoots& roots, char drive);

// How a message says to name another root for drive: "set
// KVA2ZEB_DRIVE_C", or "change --drive C=" where the command line names it,
// since the option wins over the variable.
std::string drive_root_setting(const DriveRoots& roots, char drive);

// The -v lines: whose rules the DOSBox configuration files' lines followed,
// where any were read; then, for the drives that stand for something, in
// drive order, drive_root_text, then the partition where one is chosen and
// what chose it.
std::vector<std::string> drive_roots_report(const DriveRoots& roots);

// What names the partition of drive's image, for the messages that say
// how to choose another: the variable, or --partition X where the command
// line decides the drive.
std::string partition_setting(const DriveRoots& roots, char drive);

// What is wrong with the root of drive: ", which does not exist" for a
// root that is not there itself, and a variable's value that ends in
// blanks, as cmd's "set X=VALUE && ..." leaves it. Empty when neither.
std::string drive_root_problem(const DriveRoots& roots, char drive,
                               FileSystem* fs);

// The next step about drive's root after a file on it was not found: how
// to give it one where it has none, and otherwise where it comes from
// ("KVA2ZEB_DRIVE_C is set to /home/me/dos"), what is wrong with it, and
// how to name another.
std::string drive_root_hint(const DriveRoots& roots, char drive,
                            FileSystem* fs);

// The DOS path of the host path, on the drive whose host directory holds it
// most closely: "C:\\ICONS" for /home/me/dos/ICONS where C: is /home/me/dos;
// empty where no drive's does. Relative paths are taken from
// current_directory; the host's separator says how names compare.
std::string dos_path_of_host_path(const DriveRoots& roots,
                                  const std::string& host_path,
                                  const std::string& current_directory,
                                  char separator);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DRIVES_DRIVE_ROOTS_H_
