/*
 * Ties the list and the data file to their fixed DOS paths. The list is opened through the drives
 * and parsed by read_list_text; a DataFile is encoded first, and the drives then replace the old
 * file with the bytes or only check that they could.
 */
#include "run/manager_files.h"

#include <memory>

namespace kva2zeb {

bool read_app_list(DosDrives* drives, std::vector<ListEntry>* list_table,
                   UnreadLines* unread, std::string* err, bool* missing,
                   ListEncoding* encoding) {
  Lookup found;
  std::unique_ptr<InputFile> file =
      drives->open_for_reading(kAppListPath, &found, err);
  // Set before the early return, so that a list that is there but cannot be opened, or later fails
  // to read, leaves false here.
  if (missing != nullptr)
    *missing = file == nullptr && found == Lookup::kMissing;
  if (file == nullptr) return false;
  if (!read_list_text(file.get(), list_table, unread, err, encoding)) {
    *err = dos_path_error(kAppListPath, *err);
    return false;
  }
  return true;
}

bool write_data_file(const DataFile& file, DosDrives* drives,
                     std::string* err) {
  return drives->replace_dos_file(kDataFilePath, encode_data_file(file), err);
}

bool check_data_file_write(const DataFile& file, DosDrives* drives,
                           std::string* not_checked, std::string* err) {
  return drives->check_replace_dos_file(kDataFilePath, encode_data_file(file),
                                        not_checked, err);
}

}  // namespace kva2zeb
