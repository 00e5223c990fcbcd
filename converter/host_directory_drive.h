// A drive that is a directory of the host's.
#ifndef KVA2ZEB_HOST_DIRECTORY_DRIVE_H_
#define KVA2ZEB_HOST_DIRECTORY_DRIVE_H_

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "drive.h"
#include "file_system.h"

namespace kva2zeb {

class HostDirectoryDrive : public Drive {
 public:
  HostDirectoryDrive(FileSystem* fs, std::string root);

  Lookup find(const DosNames& path, FileInfo* info, std::string* where,
              std::string* err) override;
  std::unique_ptr<InputFile> open_for_reading(const DosNames& path,
                                              Lookup* found,
                                              std::string* err) override;
  bool replace_file(const DosNames& path, const std::string& contents,
                    std::string* err) override;

 private:
  // Maps a path onto the host. Each name is what the host spells the same
  // way, or else the first name in byte order that differs from it only in
  // ASCII case. Bytes from 0x80 up are code page 437 characters where the
  // host names files in Unicode; where it names them in bytes, a name is
  // matched as its bytes first and then as the UTF-8 of those characters.
  //   kFound: *host names what is there, *info says what it is.
  //   kMissing: nothing is there; *host keeps the spelling of each name
  //     that matched nothing, as a new file gets it.
  //   kFailed, with *err: a name on the way could not be checked or its
  //     directory not listed.
  Lookup host_path(const DosNames& path, std::string* host, FileInfo* info,
                   std::string* err);

  // The names in one host directory, and each case-folded name to the name
  // that it matches, or why the directory could not be listed.
  struct Listing {
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, std::string> folded;
    std::string error;  // empty when listed
  };

  // Looks for the DOS name part in host directory dir; *name is the host's
  // spelling of what was found, or of a new file when kMissing.
  Lookup find_name(const std::string& dir, const std::string& part,
                   std::string* name, FileInfo* info, std::string* err);

  // Lists a directory the first time only, so that a run costs at most one
  // listing per directory however many names it looks up there.
  const Listing& listing(const std::string& host_dir);

  // What a look-up found, kept for the directories on the way to a name,
  // which every look-up below them passes again.
  struct Found {
    Lookup lookup;
    std::string name;  // the host's spelling
    FileInfo info;
    std::string error;
  };

  // Probes the drive's root the first time only.
  const Found& root();

  FileSystem* fs_;
  std::string root_;
  std::unique_ptr<Found> root_found_;
  // Host directory and DOS name to the directory that the name found.
  std::unordered_map<std::string, Found> directories_;
  std::unordered_map<std::string, Listing> listings_;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_DIRECTORY_DRIVE_H_
