#include "testing/end_to_end.h"

namespace kva2zeb {

namespace fs = std::filesystem;

void EndToEndTest::SetUp() {
  base_ = temp_.path();
  drive_c_ = base_ / "c";
  fs::create_directories(drive_c_ / "_dat");
  fs::create_directories(drive_c_ / "ICONS");
}

void EndToEndTest::write(const fs::path& relative,
                         const std::string& contents) {
  fs::create_directories((drive_c_ / relative).parent_path());
  write_file(drive_c_ / relative, contents);
}

std::string EndToEndTest::read(const fs::path& path) { return read_file(path); }

std::set<std::string> EndToEndTest::names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace kva2zeb
