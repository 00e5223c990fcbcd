// Any bytes either fail the data file's checks or give records that show as
// valid UTF-8 without control characters and, where zebdump takes them
// apart, convert back into the same bytes on a host that names files in
// bytes and on one that names them in Unicode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dos/code_page_437.h"
#include "formats/data_file.h"
#include "run/conversion_run.h"
#include "testing/fake_environment.h"
#include "testing/fake_file_system.h"
#include "zebdump/dump.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

// Valid UTF-8 whose only control characters are the line ends of the
// format itself.
bool readable_utf8(const std::string& text) {
  if (kva2zeb::valid_utf8(text) != text) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte != '\n' && (byte < 0x20 || byte == 0x7f)) return false;
    // C1 controls, U+0080 to U+009F.
    if (byte == 0xc2 && i + 1 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) < 0xa0) {
      return false;
    }
  }
  return true;
}

// Converting the parts in a fake C: drive gives the file's bytes again,
// unless the host cannot name an icon file, which it then says.
void check_round_trip(const kva2zeb::DumpedFile& file,
                      const kva2zeb::DataFileParts& parts, bool unicode_names) {
  using namespace kva2zeb;
  FakeFileSystem fs;
  fs.windows_names = unicode_names;
  fs.add_file("/c/_dat/dosapp.lst", parts.list);
  fs.add_directory("/c/ICONS");
  std::string err;
  if (!write_icon_files(parts.icons, "/c/ICONS", &fs, &fs, &err)) {
    check(unicode_names && !err.empty());
    return;
  }
  const FakeEnvironment env = fake_environment_c();
  RunResult run = run_conversion({"C:\\ICONS"}, fake_host(&fs, &env));
  check(run.exit_code == kExitDone);
  // A list of no entries, or one whose texts read as UTF-8, is warned of
  // and converts all the same, and records without icons are counted;
  // nothing else is said.
  for (const std::string& line : run.diagnostics) {
    check((line.rfind(std::string(kAppListPath) + ":", 0) == 0 &&
           line.find(": warning: ") != std::string::npos) ||
          line.find(" no icon (") != std::string::npos);
  }
  check(fs.files["/c/_dat/dosmgr.dat"] == file.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace kva2zeb;
  DumpedFile file;
  file.name = "fuzz.dat";
  file.bytes.assign(reinterpret_cast<const char*>(data), size);
  std::string err;
  if (!decode_data_file(file.bytes, &file.data, &err)) {
    check(!err.empty());
    return 0;
  }
  check(size == DATA_HEADER_SIZE + file.data.slots.size() * DATA_RECORD_SIZE);
  check(readable_utf8(format_table(file)));
  check(readable_utf8(format_json(file)));

  DataFileParts parts;
  if (!take_apart(file, &parts, &err)) return 0;
  check_round_trip(file, parts, false);
  check_round_trip(file, parts, true);
  return 0;
}
