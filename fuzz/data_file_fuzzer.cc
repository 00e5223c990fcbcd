// Any bytes either fail the data file's checks or give records that show as
// plain ASCII and, where zebdump takes them apart, convert back into the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "conversion_run.h"
#include "data_file.h"
#include "dump.h"
#include "fake_file_system.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

bool printable_ascii(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\n' && (byte < 0x20 || byte > 0x7e)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace kva2zeb;
  DumpedFile file;
  file.name = "fuzz.dat";
  file.bytes.assign(reinterpret_cast<const char*>(data), size);
  std::string err;
  if (!decode_data_file(file.bytes, &file.header, &err)) {
    check(!err.empty());
    return 0;
  }
  check(size == DATA_HEADER_SIZE + file.header.slots.size() * DATA_RECORD_SIZE);
  check(printable_ascii(format_table(file)));
  check(printable_ascii(format_json(file)));

  DataFileParts parts;
  if (!take_apart(file, &parts, &err)) return 0;
  FakeFileSystem fs;
  fs.add_file("/c/_dat/dosapp.lst", parts.list);
  fs.add_directory("/c/ICONS");
  for (const auto& [name, icon] : parts.icons) {
    fs.add_file("/c/ICONS/" + name, icon);
  }
  RunResult run = run_conversion({"C:\\ICONS"}, &fs, fake_drive_c());
  check(run.exit_code == EXIT_DONE);
  // A list of no entries is warned of, and converts all the same.
  check(run.diagnostics.size() == (file.header.slots.empty() ? 1u : 0u));
  check(fs.files["/c/_dat/dosmgr.dat"] == file.bytes);
  return 0;
}
