// What a replace says when it will not put a new file where the old one is:
// the same for a file on the host and for one inside a FAT image.
#ifndef KVA2ZEB_HOST_REPLACE_REFUSAL_H_
#define KVA2ZEB_HOST_REPLACE_REFUSAL_H_

#include <string>

#include "host/file_system.h"

namespace kva2zeb {

// "cannot replace PATH: WHY".
std::string replace_refusal(const std::string& path, const std::string& why);

// Whether a new file may take the place of old, which is at path: not when
// old is a directory, no regular file, or read-only. False, with the
// refusal in *err, when it may not.
bool check_replaceable(const std::string& path, const FileInfo& old,
                       std::string* err);

// The command that makes the read-only host file at path writable, for a
// message: attrib -r on a host whose paths separate with a backslash
// (Windows), chmod u+w on any other. A path with a blank is quoted as the
// host's shell quotes it.
std::string make_writable_command(const std::string& path, char separator);

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_REPLACE_REFUSAL_H_
