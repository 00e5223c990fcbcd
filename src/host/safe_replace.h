// Replacing a file so that a reader always finds the old file or the whole
// new one, never a mix, and a failed replace leaves nothing behind.
#ifndef KVA2ZEB_HOST_SAFE_REPLACE_H_
#define KVA2ZEB_HOST_SAFE_REPLACE_H_

#include <string>

#include "host/file_system.h"
#include "host/interrupts.h"

namespace kva2zeb {

// Puts contents at the host path: a temporary file beside the old one is
// written, flushed to disk and renamed over it, with the old file's owner,
// group and mode. A symbolic link at the path is kept and its target
// replaced. A directory, a device or a read-only file at the path is
// refused. Temporary files that killed runs left beside it are removed
// first: among the names in listed, where the caller has listed path's
// directory in this run already, and otherwise in a listing of it. False,
// with *err, when anything fails; the old file is then as it was and the
// temporary file gone.
// Interrupts are held back from the temporary file's creation until it is
// renamed or removed.
bool replace_host_file(FileSystem* fs, Interrupts* interrupts,
                       const std::string& path, const std::string& contents,
                       const DirectoryNames* listed, std::string* err);

// Makes the checks of replace_host_file that come before its first write,
// and writes nothing: that the directory is there and the path holds no file
// that the replace refuses. *dir names the directory that the new file
// would be written in. False, with the refusal in *err.
bool check_host_replace(FileSystem* fs, const std::string& path,
                        std::string* dir, std::string* err);

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_SAFE_REPLACE_H_
