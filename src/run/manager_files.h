// The list and the data file at their fixed DOS paths, read and written
// through the drives.
#ifndef KVA2ZEB_RUN_MANAGER_FILES_H_
#define KVA2ZEB_RUN_MANAGER_FILES_H_

#include <string>
#include <vector>

#include "drives/dos_drive.h"
#include "formats/app_list.h"
#include "formats/data_file.h"

namespace kva2zeb {

// Reads the list at kAppListPath as read_list_text does. False, with *err,
// when the list cannot be opened or read; *missing then tells whether it
// was simply not there, where missing is given.
bool read_app_list(DosDrives* drives, std::vector<ListEntry>* list_table,
                   UnreadLines* unread, std::string* err,
                   bool* missing = nullptr, ListEncoding* encoding = nullptr);

// Replaces the data file at kDataFilePath with the encoded file, or leaves
// it as it was: false, with *err, when the new file cannot be written whole.
bool write_data_file(const DataFile& file, DosDrives* drives, std::string* err);

// Makes every check of write_data_file that comes before its first write,
// and writes nothing. *not_checked names what only the write can tell, or
// is empty. False, with *err, where write_data_file would refuse.
bool check_data_file_write(const DataFile& file, DosDrives* drives,
                           std::string* not_checked, std::string* err);

}  // namespace kva2zeb

#endif  // KVA2ZEB_RUN_MANAGER_FILES_H_
