// The command line and standard output as the host gives and expects them:
// the programs write their texts with LF line ends, and a list file with
// CR LF.
#ifndef KVA2ZEB_PLATFORM_HOST_CONSOLE_H_
#define KVA2ZEB_PLATFORM_HOST_CONSOLE_H_

#include <string>
#include <vector>

namespace kva2zeb {

// The program's arguments after its name, as the host gives them: bytes on
// POSIX hosts; on Windows the wide-character command line, in UTF-8.
std::vector<std::string> host_arguments(int argc, char** argv);

// Whether standard output is a terminal (a console on Windows), where a
// person watches the text come.
bool standard_output_is_terminal();

// Whether standard error is the terminal that standard output is (on
// Windows, both the console), so that the lines of both meet on one screen.
bool standard_error_shares_terminal();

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

// Writes DOS text, code page 437, to standard output as
// write_standard_output does; a terminal whose character set is UTF-8, or a
// Windows console, gets the characters that the code page shows for its
// bytes instead.
bool write_standard_output_dos_text(const std::string& dos_text,
                                    std::string* err);

}  // namespace kva2zeb

#endif  // KVA2ZEB_PLATFORM_HOST_CONSOLE_H_
