// Any program path and icon path give an icon file name of the form
// [X:][directory]NAME.icn, NAME at most 8 characters and free of separators,
// as the icon loader builds it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dos/dos_names.h"
#include "run/icon_loader.h"

namespace {

void check(bool holds) {
  // Aborts rather than asserts, so that the checks also hold in builds with NDEBUG.
  if (!holds) std::abort();
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

void check_parts(const kva2zeb::DosPathParts& parts) {
  check(parts.drive.empty() ||
        (parts.drive.size() == 2 && parts.drive[1] == ':'));
  check(parts.directory.size() <= 65);
  check(parts.name.size() <= 8);
  check(parts.name.find_first_of("\\/") == std::string::npos);
  check(parts.extension.size() <= 4);
  check(parts.extension.empty() || parts.extension[0] == '.');
  check(parts.extension.find_first_of("\\/") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace kva2zeb;
  // The program path, a NUL, then the icon path of the command line.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string path = input.substr(0, nul);
  const std::string icon_path =
      nul == std::string::npos ? "C:\\ICONS" : input.substr(nul + 1);

  // The drive, the directory and the name are the whole path again.
  const DosPathSplit split = split_dos_drive_and_name(path);
  check(std::string(split.drive) + std::string(split.directory) +
            std::string(split.name) ==
        path);
  const DosPathParts parts = split_path(path);
  check_parts(parts);
  std::string icon_dir;
  if (!make_icon_dir(icon_path, &icon_dir)) return 0;
  const DosPathParts dir = split_path(icon_dir);
  check_parts(dir);

  const std::string icon = IconFileNames(icon_dir).of(path);
  const std::string tail = std::string(parts.name) + ".icn";
  check(icon.size() <= 80);
  check(icon.size() >= tail.size() &&
        icon.compare(icon.size() - tail.size(), tail.size(), tail) == 0);
  const std::string prefix = icon.substr(0, icon.size() - tail.size());
  check(prefix.compare(0, dir.drive.size(), dir.drive) == 0);
  const std::string directory = prefix.substr(dir.drive.size());
  check(directory.empty() || is_separator(directory.back()));
  return 0;
}
