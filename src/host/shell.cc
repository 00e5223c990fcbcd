/*
 * Builds the text that tells a user how to type a DOS path. Each function settles the POSIX shell
 * first and treats what remains as Windows. The advice takes its cmd example from the function
 * that does the quoting, so both follow one rule.
 */
#include "host/shell.h"

namespace kva2zeb {

std::string shell_quoting_help(Shell shell) {
  if (shell == Shell::kPosix) {
    return "Write it in single quotes, or the shell takes the backslashes:\n"
           "kva2zeb 'D:\\'.";
  }
  return "In cmd write it as it is (kva2zeb D:\\), a path with blanks in "
         "double\n"
         "quotes and without a final backslash (kva2zeb \"D:\\MY ICONS\"); in\n"
         "PowerShell write it in single quotes (kva2zeb 'D:\\').";
}

std::string quoted_for_shell(Shell shell, const std::string& dos_path) {
  if (shell == Shell::kPosix) return "'" + dos_path + "'";
  if (dos_path.find(' ') == std::string::npos) return dos_path;
  std::string path = dos_path;
  while (path.size() > 1 && path.back() == '\\' &&
         path[path.size() - 2] != ':') {
    path.pop_back();
  }
  return "\"" + path + "\"";
}

std::string shell_quoting_advice(Shell shell, const std::string& program,
                                 const std::string& dos_path) {
  if (shell == Shell::kPosix) {
    return "write it in single quotes only: " + program + " '" + dos_path + "'";
  }
  // Tests for a blank just as quoted_for_shell does, so the wording matches the example.
  return "in cmd write it " +
         std::string(dos_path.find(' ') == std::string::npos
                         ? "without quotes"
                         : "in double quotes") +
         " (" + program + " " + quoted_for_shell(shell, dos_path) +
         "), in PowerShell in single quotes (" + program + " '" + dos_path +
         "')";
}

std::string backslashes_taken_advice(Shell shell, const std::string& dos_path) {
  if (shell == Shell::kPosix) {
    return "write the path in single quotes, as kva2zeb '" + dos_path + "'";
  }
  return "in cmd and PowerShell write the path as it is; in a POSIX shell "
         "such as Git Bash, in single quotes, as kva2zeb '" +
         dos_path + "'";
}

}  // namespace kva2zeb
