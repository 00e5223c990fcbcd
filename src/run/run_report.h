// What a conversion run tells of itself on standard error: each record's
// icon with -v, the data file, and the line that sums up the records that
// got no icon.
#ifndef KVA2ZEB_RUN_RUN_REPORT_H_
#define KVA2ZEB_RUN_RUN_REPORT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "drives/dos_drive.h"
#include "formats/data_file.h"
#include "host/hint.h"
#include "run/icon_loader.h"

namespace kva2zeb {

// A diagnostic's lines, without their line ends; standard error shows
// each behind "PROGRAM: ".
std::vector<std::string> diagnostic_lines(const std::string& diagnostic);

// "1 entry" or "n entries".
std::string counted(std::size_t n, const char* one, const char* many);

// What became of the icons of a run's records.
struct IconTally {
  std::size_t records = 0;
  std::size_t found = 0;
  std::size_t missing = 0;
  std::size_t short_files = 0;
  std::size_t unreadable = 0;

  void add(const IconOutcome& outcome);
};

// "3 of 8 applications have no icon (2 missing, 1 shorter than 200 bytes)",
// naming only the kinds that occur, and without verbose where -v names
// them; empty when every record has its icon.
std::string icon_summary(const IconTally& tally, bool verbose);

// A DOS path as DOS shows it, in capitals.
std::string shown_dos_path(const std::string& dos_path);

// " (HOST PATH)" for what is at a DOS path, or nothing where it cannot be
// found.
std::string host_path_note(const std::string& dos_path, DosDrives* drives);

// The -v line for record i: its number and name, its icon's DOS path and
// what became of it; err is load's message for an unreadable icon.
std::string icon_report(std::size_t i, const DataRecord& record,
                        const IconOutcome& outcome, const std::string& dos_path,
                        const std::string& err, DosDrives* drives);

}  // namespace kva2zeb

#endif  // KVA2ZEB_RUN_RUN_REPORT_H_
