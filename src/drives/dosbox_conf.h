// The drives that a DOSBox configuration file mounts: the mount and imgmount
// lines of its [autoexec] section, read as DOSBox's shell runs them.
#ifndef KVA2ZEB_DRIVES_DOSBOX_CONF_H_
#define KVA2ZEB_DRIVES_DOSBOX_CONF_H_

#include <cstddef>
#include <string>
#include <vector>

#include "host/file_system.h"

namespace kva2zeb {

// The most of one line that is kept, as much as DOSBox's shell takes of a
// batch line. A mount line that is longer is ignored with a warning.
constexpr std::size_t DOSBOX_MAX_LINE = 4096;

// The most warnings kept of one file; any further ones are only counted.
constexpr std::size_t DOSBOX_MAX_WARNINGS = 50;

struct DosboxMount {
  enum class Kind {
    kDirectory,  // mount: a host directory
    kImage,      // imgmount: the FAT volume in an image file
    kNotFat,     // imgmount of an image that holds no FAT volume for DOS
  };
  char drive = 0;  // 'A' to 'Z'
  Kind kind = Kind::kDirectory;
  // The directory, or the first image of the line: ~ expanded with the home
  // directory, a relative path joined to the current directory.
  std::string host_path;
  bool read_only = false;  // a CD-ROM directory (-t cdrom), or -ro
  std::size_t line = 0;    // counted from 1
  // Of a kNotFat image, what it is, to follow "it is": "an ISO image (-t
  // iso)". Reading gives no warning for such an image: whoever maps the
  // drives says it, as for a path that is not there.
  std::string not_fat;
};

// About one line of the file; the text names neither the file nor the line.
struct DosboxWarning {
  std::size_t line = 0;
  std::string text;
};

struct DosboxAutoexec {
  // The drives mounted when the section has run, each once, in the order
  // of the lines that mount them.
  std::vector<DosboxMount> mounts;
  // In line order, at most DOSBOX_MAX_WARNINGS of them.
  std::vector<DosboxWarning> warnings;
  std::size_t warnings_left_out = 0;
};

// Reads the configuration text from file and fills *out with the drives
// that its [autoexec] sections mount. Section names, commands and options
// are read in any case; an @ may stand before a command; a drive letter may
// have its colon; options stand before or after the letter; a path in
// double quotes may hold spaces; ~ is home and a relative path is taken
// from current_directory, joined with separator (with a warning that names
// the directory, since DOSBox takes it from where DOSBox starts). A drive
// mounted again keeps its first mount, as DOSBox refuses the second; mount
// -u (and imgmount -u) unmounts; no line after exit runs. Comments, other
// commands and other sections are passed over; a mount line that DOSBox
// would refuse or that cannot be followed gives a warning.
//
// The text goes through a fixed buffer, line by line, each cut to
// DOSBOX_MAX_LINE bytes, so that a file of any size or bytes takes little
// memory. False, with *err, only on a read error.
bool read_dosbox_autoexec(InputFile* file, const std::string& home,
                          const std::string& current_directory, char separator,
                          DosboxAutoexec* out, std::string* err);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DRIVES_DOSBOX_CONF_H_
