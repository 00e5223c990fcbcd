// A file system that passes every call on to another one but fails the
// call of a given number, counting the calls of the files it opens too, so
// that a test can fail each call of a run in turn.
#ifndef KVA2ZEB_TESTING_FAULTY_FILE_SYSTEM_H_
#define KVA2ZEB_TESTING_FAULTY_FILE_SYSTEM_H_

#include <string>

#include "host/file_system.h"

namespace kva2zeb {

// Counts calls and says which one fails; shared with the files opened.
class FaultPlan {
 public:
  explicit FaultPlan(int fail_at) : fail_at_(fail_at) {}
  // Whether this call is the one to fail; sets *err when it is.
  bool fails(const char* call, std::string* err);
  bool hit() const { return !failed_call_.empty(); }
  const std::string& failed_call() const { return failed_call_; }

 private:
  int fail_at_;
  int calls_ = 0;
  std::string failed_call_;
};

class FaultyFileSystem : public FileSystemWrapper {
 public:
  FaultyFileSystem(FileSystem* target, int fail_at)
      : FileSystemWrapper(target), plan_(fail_at) {}
  const FaultPlan& plan() const { return plan_; }

  using FileSystem::list_directory;
  using FileSystem::open_for_reading;

  // The files it opens count their calls too.
  std::unique_ptr<InputFile> open_for_reading(const std::string& path,
                                              Lookup* found, std::string* name,
                                              std::string* err) override;
  std::unique_ptr<OutputFile> create_temporary(const std::string& dir,
                                               const std::string& base,
                                               std::string* path,
                                               std::string* err) override;

 protected:
  bool pass_on(const char* call, std::string* err) override;

 private:
  FaultPlan plan_;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTING_FAULTY_FILE_SYSTEM_H_
