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

}  // namespace kva2zeb
