// The drives that DOSBox configuration files mount: the mount and imgmount
// lines of their [autoexec] sections, run as DOSBox 0.74's shell runs them
// on the host as it is now.
#ifndef KVA2ZEB_DRIVES_DOSBOX_CONF_H_
#define KVA2ZEB_DRIVES_DOSBOX_CONF_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/image_file.h"

namespace kva2zeb {

// The most of one line that is kept, as much as DOSBox's shell takes of a
// batch line. A mount line that is longer is ignored with a warning.
constexpr std::size_t kDosboxMaxLine = 4096;

// The most bytes of [autoexec] lines that DOSBox 0.74 holds, each line with
// its line end, beside the BLASTER line that it puts first: with more it
// ends before it runs any.
constexpr std::size_t kDosbox074AutoexecBytes = 4063;

// The most warnings kept of one file; any further ones are only counted.
constexpr std::size_t kDosboxMaxWarnings = 50;

struct DosboxMount {
  enum class Kind {
    kDirectory,  // mount: a host directory
    kImage,      // imgmount: the FAT volume in an image file
    kNotFat,     // imgmount of an image that holds no FAT volume for DOS
  };
  char drive = 0;  // 'A' to 'Z'
  Kind kind = Kind::kDirectory;
  // The directory, or the first image of the line: ~ expanded with the home
  // directory, a relative path joined to the current directory, a DOS path
  // taken through the drive that holds it.
  std::string host_path;
  bool read_only = false;  // a CD-ROM
  bool cdrom = false;      // one of MSCDEX's drives
  std::size_t file = 0;    // which of the files read, counted from 0
  std::size_t line = 0;    // counted from 1
  // Of an image that DOSBox 0.74 cannot mount and later DOSBoxes can, read
  // where no DOSBox is named: a later line that 0.74 takes has the letter.
  bool only_later_dosboxes = false;
  // Of a kNotFat image, what it is, to follow "it is": "an ISO image (-t
  // iso)". Reading gives no warning for such an image: whoever maps the
  // drives says it.
  std::string not_fat;
};

// The DOSBoxes whose rules differ, as --dosbox-version and the first lines
// of a configuration file name them.
constexpr const char* kDosbox074 = "0.74";
constexpr const char* kDosboxStaging = "staging";
constexpr const char* kDosboxX = "x";

// About one line of the file; the text names neither the file nor the line.
struct DosboxWarning {
  std::size_t line = 0;
  std::string text;
};

// One line as DOSBox's shell reads it: of [autoexec], or of a batch file.
struct DosboxLine {
  std::size_t file = 0;  // of [autoexec]: which of the files read
  std::size_t line = 0;  // counted from 1
  std::string text;      // trimmed, at most kDosboxMaxLine bytes
  bool cut = false;      // more than blanks were left out
};

// What the lines have done when a file has run: the drives, and where
// DOSBox's shell stands, which the next file's lines start from.
struct DosboxAutoexec {
  // The drives mounted, each once, in the order of the lines that mount
  // them.
  std::vector<DosboxMount> mounts;
  // Of the file read last, in line order, at most kDosboxMaxWarnings.
  std::vector<DosboxWarning> warnings;
  std::size_t warnings_left_out = 0;
  // The names of the files read, in order, which DosboxMount::file counts.
  std::vector<std::string> files;
  // The [autoexec] lines of every file read: DOSBox runs them as one batch
  // file, so that a goto of one file may land in a later one.
  std::vector<DosboxLine> lines;
  std::size_t next_line = 0;  // the one that runs next
  // Their bytes, each with its line end, and where they first came to more
  // than kDosbox074AutoexecBytes (overflow_line 0 while they do not).
  std::size_t autoexec_bytes = 0;
  std::size_t overflow_file = 0;
  std::size_t overflow_line = 0;
  std::vector<bool> lines_run;  // of lines: a goto back to one is a loop
  // The label of a goto that no line read so far holds; a later file's
  // line of that label goes on.
  std::string awaited_label;
  // Where and why the lines stopped for good ("exit"); stop_line is 0 while
  // they run.
  std::size_t stop_file = 0;
  std::size_t stop_line = 0;
  std::string stop_what;
  // The variables, "NAME=value", names in capitals, as DOSBox starts.
  std::vector<std::string> environment = {
      "PATH=Z:\\", "COMSPEC=Z:\\COMMAND.COM", "BLASTER=A220 I7 D1 H5 T6"};
  // Whose rules the lines follow where no option says, kDosbox074,
  // kDosboxStaging or kDosboxX, as the first lines of a file name it, and
  // that line, "FILE:LINE"; empty where no file names one.
  std::string dosbox;
  std::string dosbox_named_by;
  char current_drive = 'Z';
  // Each drive's current DOS directory, "GAMES\X" or empty for its root.
  std::array<std::string, 26> current_directories;
};

// What the lines are run on: the host's files as they are now, its home
// directory and its current directory (either may be empty where the host
// cannot say).
struct DosboxHost {
  FileSystem* files = nullptr;
  DiskImages* images = nullptr;
  std::string home;
  std::string current_directory;
  // The DOSBox whose rules the lines follow, as the option names it, which
  // wins over the files; empty where none is named.
  std::string dosbox;
};

// Reads the configuration text from file, which messages call name, and
// runs its [autoexec] lines on *state, as dosbox -conf A -conf B runs B's
// lines after A's. *state starts as DosboxAutoexec() for the first file.
//
// DOSBox 0.74's rules, which it checks on the host: a line takes its
// letter only where DOSBox would mount it (a directory that is there for
// mount; an image file that is there, named by a host path or by a DOS path
// on a drive mounted as a directory, for imgmount; -t and -fs values as
// DOSBox spells them; CD-ROM letters next to each other), and any other
// line gives a warning with DOSBox's reason. A FAT image that 0.74 cannot
// open for limits of its own, and later versions can, is mounted with a
// warning that says so (where host.images can open it). Mount, imgmount,
// z:\mount.com and the like, and call of them, are run; an if line that
// would mount or jump is not followed, with a warning; a drive letter alone
// and cd set the current drive and directory, from which a relative DOS
// path is taken, in any case of the host's names.
// The lines run as DOSBox's batch files run: %NAME% is the variable that
// set gave (DOSBox's own from the start), %1 to %9 a batch file's
// arguments; goto jumps to its label, a loop once round and then no
// further, with a warning; a batch file on a mounted drive runs, and comes
// back where call runs it; no line after exit runs.
// Section names, commands and option names are read in any case; a section
// that 0.74 does not know is passed over. ~ is home and a relative host path
// is taken from the current directory, with a warning that names it, since
// DOSBox takes it from where DOSBox starts. mount -u (and imgmount -u)
// unmounts.
//
// The text goes through a fixed buffer, line by line, each cut to
// kDosboxMaxLine bytes; only the [autoexec] lines are kept, for goto.
// False, with *err, only on a read error of file.
bool read_dosbox_autoexec(InputFile* file, const std::string& name,
                          const DosboxHost& host, DosboxAutoexec* state,
                          std::string* err);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DRIVES_DOSBOX_CONF_H_
