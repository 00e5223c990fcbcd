// How a host's command lines take a DOS path such as D:\, for the help and
// for the advice of the messages: a POSIX shell takes backslashes unless
// they are quoted, cmd passes them on as they are.
#ifndef KVA2ZEB_HOST_SHELL_H_
#define KVA2ZEB_HOST_SHELL_H_

#include <string>

namespace kva2zeb {

enum class Shell {
  kPosix,
  kCmd,  // Windows, where PowerShell is the other shell, and /? asks for help
};

// How to write a DOS path on the command line, as the help says it.
std::string shell_quoting_help(Shell shell);

// dos_path as the shell takes it whole: in single quotes for a POSIX shell;
// for cmd in double quotes where it holds a blank, without the final
// backslash, which would escape the quote.
std::string quoted_for_shell(Shell shell, const std::string& dos_path);

// What to type instead when the shell passed its quotes on as part of the
// argument, showing the command with dos_path written the right way.
std::string shell_quoting_advice(Shell shell, const std::string& program,
                                 const std::string& dos_path);

// What to type when a POSIX shell has taken a path's backslashes, as it
// makes C:TOOLSICONS of C:\TOOLS\ICONS, with dos_path as the example.
std::string backslashes_taken_advice(Shell shell, const std::string& dos_path);

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_SHELL_H_
