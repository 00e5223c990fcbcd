#include "run/run_report.h"

#include "dos/dos_names.h"

namespace kva2zeb {

std::vector<std::string> diagnostic_lines(const std::string& diagnostic) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = diagnostic.find('\n', start);
    lines.push_back(diagnostic.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + one_or_many(n, one, many);
}

void IconTally::add(const IconOutcome& outcome) {
  ++records;
  switch (outcome.kind) {
    case IconOutcome::Kind::kFound:
      ++found;
      break;
    case IconOutcome::Kind::kMissing:
      ++missing;
      break;
    case IconOutcome::Kind::kShort:
      ++short_files;
      break;
    case IconOutcome::Kind::kUnreadable:
      ++unreadable;
      break;
  }
}

std::string icon_summary(const IconTally& tally, bool verbose) {
  const std::size_t without = tally.records - tally.found;
  if (without == 0) return std::string();
  std::string kinds;
  const auto kind = [&kinds](std::size_t n, const std::string& what) {
    if (n == 0) return;
    if (!kinds.empty()) kinds += ", ";
    kinds += std::to_string(n) + " " + what;
  };
  kind(tally.missing, "missing");
  kind(tally.short_files,
       "shorter than " + std::to_string(ICON_SIZE) + " bytes");
  kind(tally.unreadable, "could not be read");
  std::string text = std::to_string(without) + " of " +
                     counted(tally.records, "application", "applications") +
                     one_or_many(without, " has", " have") + " no icon (" + kinds +
                     ")";
  if (!verbose) {
    text = with_hint(text, std::string("kva2zeb -v names ") +
                               one_or_many(without, "it", "them"));
  }
  return text;
}

std::string shown_dos_path(const std::string& dos_path) {
  return fold_dos_case(dos_path);
}

std::string host_path_note(const std::string& dos_path, DosDrives* drives) {
  FileInfo info;
  std::string shown_as;
  std::string ignored;
  if (drives->find(dos_path, &info, &shown_as, &ignored) != Lookup::kFound) {
    return std::string();
  }
  return " (" + shown_as + ")";
}

std::string icon_report(std::size_t i, const DataRecord& record,
                        const IconOutcome& outcome, const std::string& dos_path,
                        const std::string& err, DosDrives* drives) {
  std::string text = "record " + std::to_string(i) + ", " + record.name +
                     ": icon " + shown_dos_path(dos_path) + " ";
  switch (outcome.kind) {
    case IconOutcome::Kind::kFound:
      return text + "found" + host_path_note(dos_path, drives);
    case IconOutcome::Kind::kMissing:
      return text + "missing";
    case IconOutcome::Kind::kShort:
      return text + "short: " + counted(outcome.size, "byte", "bytes") +
             host_path_note(dos_path, drives);
    case IconOutcome::Kind::kUnreadable: {
      // The reason without the DOS path that it begins with.
      const std::string prefix = dos_path_error(dos_path, "");
      return text + "could not be read: " +
             (err.compare(0, prefix.size(), prefix) == 0
                  ? err.substr(prefix.size())
                  : err);
    }
  }
  return text;
}

}  // namespace kva2zeb
