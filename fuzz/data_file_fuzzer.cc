// Any bytes either fail the data file's checks or give records that show as
// plain ASCII and, where they can be listed, list back into the same
// entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_list.h"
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
  file.size = size;
  std::string err;
  if (!decode_data_file(std::string(reinterpret_cast<const char*>(data), size),
                        &file.header, &err)) {
    check(!err.empty());
    return 0;
  }
  const std::vector<DataRecord>& records = file.header.slots;
  check(size == DATA_HEADER_SIZE + records.size() * DATA_RECORD_SIZE);
  check(printable_ascii(format_table(file)));
  check(printable_ascii(format_json(file)));

  std::string list;
  if (!format_list(file, &list, &err)) return 0;
  FakeFileSystem fs;
  fs.add_file("/c/_dat/dosapp.lst", list);
  DosDrives drives(&fs, fake_drive_c());
  std::vector<ListEntry> entries;
  UnreadLines unread;
  check(read_app_list(&drives, &fs, &entries, &unread, &err));
  check(entries.size() == records.size());
  check(unread.past_entry_limit == 0 && unread.empty_line == 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    check(entries[i].cut_fields == 0 && !entries[i].cut_at_nul);
    check(entries[i].name == records[i].name);
    check(entries[i].flag1 == flag_text(records[i].flag1));
    check(entries[i].flag2 == flag_text(records[i].flag2));
    check(entries[i].flag3 == flag_text(records[i].flag3));
    check(entries[i].path == records[i].path);
    check(entries[i].tail == records[i].tail);
  }
  return 0;
}
