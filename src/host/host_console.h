// The command line and standard output as the host gives and expects them:
// the programs write their texts with LF line ends, and a list file with
// CR LF.
#ifndef KVA2ZEB_HOST_HOST_CONSOLE_H_
#define KVA2ZEB_HOST_HOST_CONSOLE_H_

#include <string>
#include <vector>

namespace kva2zeb {

// The program's arguments after its name, as the host gives them: bytes on
// POSIX hosts; on Windows the wide-character command line, in UTF-8.
std::vector<std::string> host_arguments(int argc, char** argv);

// Whether the programs run on Windows, whose users ask for help with /?
// and where a POSIX host would take it for a file name.
extern const bool WINDOWS_HOST;

// How a DOS path such as D:\ is written on this host's command lines, for
// the help: a POSIX shell takes backslashes unless they are quoted, cmd
// passes them on as they are.
extern const char* const SHELL_QUOTING_HELP;

// What to type instead when a shell passed its quotes on as part of the
// argument, showing the command with dos_path written the right way.
std::string shell_quoting_advice(const std::string& program,
                                 const std::string& dos_path);

// Whether standard output is a terminal (a console on Windows), where a
// person watches the text come.
bool standard_output_is_terminal();

// dos_path as this host's shell takes it whole: in single quotes for a
// POSIX shell; for cmd in double quotes where it holds a blank, without the
// final backslash, which would escape the quote.
std::string quoted_for_shell(const std::string& dos_path);

// What to type when a POSIX shell has taken a path's backslashes, as it
// makes C:TOOLSICONS of C:\TOOLS\ICONS.
extern const char* const BACKSLASHES_TAKEN_ADVICE;

// Makes standard output pass the bytes written to it unchanged.
void use_exact_standard_output();

// Makes standard input pass the bytes read from it unchanged.
void use_exact_standard_input();

// text with the host's line end for each LF that ends a line: LF on POSIX
// hosts, CR LF on Windows. A CR LF already there stays as it is.
std::string with_host_line_ends(const std::string& text);

// Writes text to standard output with the host's line ends, every other
// byte as it is, and flushes it. False, with *err, when it could not be
// written whole.
bool write_standard_output(const std::string& text, std::string* err);

// Writes UTF-8 text that people read to standard output as
// write_standard_output does; a Windows console gets it as wide characters
// instead, so that it shows them whatever its code page.
bool write_standard_output_text(const std::string& text, std::string* err);

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_HOST_CONSOLE_H_
