// The manager data file: a header and one record per application, written
// for another program to read.
#ifndef KVA2ZEB_RUN_DATA_FILE_H_
#define KVA2ZEB_RUN_DATA_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "drives/dos_drive.h"
#include "host/file_system.h"
#include "run/kva2zeb.h"

namespace kva2zeb {

// The text at the start of every data file; a NUL follows it there.
constexpr const char* DATA_MAGIC = "ZEB.DATA";

// The longest data file: the header and MAX_DATA_RECORDS records.
constexpr std::size_t MAX_DATA_FILE_SIZE =
    DATA_HEADER_SIZE + MAX_DATA_RECORDS * DATA_RECORD_SIZE;

// The data file's bytes: DATA_HEADER_SIZE bytes of header, then
// DATA_RECORD_SIZE bytes for each slot in order. Every byte that no field
// sets is zero, so the same records always give the same file.
std::string encode_data_file(const DataHeader& header);

// Reads a data file's bytes back into header, checking, in this order, that
// the header is whole, its magic right, its count from 0 to MAX_DATA_RECORDS,
// the length exactly that of count records, and in each record every text
// NUL-terminated within its field and has_icon 0 or 1. False, with *err
// saying at which byte offset what is wrong, at the first fault. Bytes longer
// than MAX_DATA_FILE_SIZE are told only to be longer than that, so that the
// first MAX_DATA_FILE_SIZE + 1 bytes of a file decide as the whole file does.
bool decode_data_file(const std::string& bytes, DataHeader* header,
                      std::string* err);

// Replaces the data file at DATA_FILE_PATH with the encoded header and
// records, or leaves it as it was: false, with *err, when the new file
// cannot be written whole.
bool write_data_file(const DataHeader& header, DosDrives* drives,
                     std::string* err);

// Makes every check of write_data_file that comes before its first write,
// and writes nothing. *not_checked names what only the write can tell, or
// is empty. False, with *err, where write_data_file would refuse.
bool check_data_file_write(const DataHeader& header, DosDrives* drives,
                           std::string* not_checked, std::string* err);

}  // namespace kva2zeb

#endif  // KVA2ZEB_RUN_DATA_FILE_H_
