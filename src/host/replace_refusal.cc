/*
 * Decides from a FileInfo the caller has already looked up whether a replace is refused, and words
 * the refusal without touching the disk.
 */
#include "host/replace_refusal.h"

namespace kva2zeb {

std::string replace_refusal(const std::string& path, const std::string& why) {
  return "cannot replace " + path + ": " + why;
}

bool check_replaceable(const std::string& path, const FileInfo& old,
                       std::string* err) {
  // The first match gives the reason, so a read-only directory is reported as a directory, not as
  // read-only.
  const char* why = old.kind == FileInfo::Kind::kDirectory ? "it is a directory"
                    : old.kind == FileInfo::Kind::kOther ? "not a regular file"
                    : !old.writable ? "the file is read-only"
                                    : nullptr;
  // *err stays untouched when the replace may go ahead.
  if (why == nullptr) return true;
  *err = replace_refusal(path, why);
  return false;
}

std::string make_writable_command(const std::string& path, char separator) {
  const bool windows = separator == '\\';
  const bool blank = path.find(' ') != std::string::npos;
  // For example, C:\my d\data gives attrib -r "C:\my d\data".
  const std::string quoted = !blank    ? path
                             : windows ? "\"" + path + "\""
                                       : "'" + path + "'";
  return (windows ? "attrib -r " : "chmod u+w ") + quoted;
}

}  // namespace kva2zeb
