// Data files that several tests start from.
#ifndef KVA2ZEB_TESTING_SAMPLE_DATA_FILES_H_
#define KVA2ZEB_TESTING_SAMPLE_DATA_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/data_file.h"

namespace kva2zeb {

// A sound data file of three records.
inline std::string three_records() {
  DataFile header;
  header.slots.resize(3);
  for (std::size_t i = 0; i < 3; ++i) {
    header.slots[i].name = "App" + std::to_string(i);
    header.slots[i].path = "APP" + std::to_string(i) + ".EXE";
  }
  return encode_data_file(header);
}

// One record whose texts hold code page 437 bytes, control bytes among them.
inline std::string awkward_record() {
  DataFile header;
  DataRecord r;
  r.name = "Tab\there \"q\" \x81";
  r.path = "C:\\\xe9T\xc9.EXE";
  r.tail = "\x1b[2J\x7f";
  r.flag1 = '1';
  r.flag3 = 0xff;
  r.icon[0] = 0xab;  // a part of an icon
  header.slots = {r};
  return encode_data_file(header);
}

// A record of a program path whose icon holds 1 at the given offsets.
inline DataRecord app_record(std::string path, std::uint8_t has_icon,
                             std::vector<std::size_t> ones = {}) {
  DataRecord r;
  r.name = "App";
  r.path = std::move(path);
  r.has_icon = has_icon;
  for (std::size_t at : ones) r.icon[at] = 1;
  return r;
}

// The data file of records.
inline std::string data_file_of(std::vector<DataRecord> records) {
  DataFile header;
  header.slots = std::move(records);
  return encode_data_file(header);
}

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTING_SAMPLE_DATA_FILES_H_
