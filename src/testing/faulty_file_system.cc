/*
 * Injects a single failure into a run of file system calls. The file system and the files it opens
 * share one FaultPlan, so calls on different files take successive numbers from the same count.
 * Each file wrapper asks the plan first and hands the call to the file it owns only when no fault
 * is due.
 */
#include "testing/faulty_file_system.h"

#include <utility>

namespace kva2zeb {

namespace {

class FaultyInputFile : public InputFile {
 public:
  FaultyInputFile(std::unique_ptr<InputFile> inner, FaultPlan* plan)
      : inner_(std::move(inner)), plan_(plan) {}
  bool read(char* buffer, std::size_t size, std::size_t* got,
            std::string* err) override {
    // On a fault the inner read is not made and *got is left as it was.
    return !plan_->fails("read", err) && inner_->read(buffer, size, got, err);
  }

 private:
  std::unique_ptr<InputFile> inner_;
  // Points into the FaultyFileSystem that opened the file, which must outlive it.
  FaultPlan* plan_;
};

class FaultyOutputFile : public OutputFile {
 public:
  FaultyOutputFile(std::unique_ptr<OutputFile> inner, FaultPlan* plan)
      : inner_(std::move(inner)), plan_(plan) {}
  bool write(const std::string& data, std::string* err) override {
    return !plan_->fails("write", err) && inner_->write(data, err);
  }
  bool sync(std::string* err) override {
    return !plan_->fails("sync", err) && inner_->sync(err);
  }
  bool copy_attributes_from(const std::string& path,
                            std::string* err) override {
    return !plan_->fails("copy_attributes_from", err) &&
           inner_->copy_attributes_from(path, err);
  }
  // A failed close still closes, as a host's does.
  bool close(std::string* err) override {
    if (plan_->fails("close", err)) {
      std::string ignored;
      inner_->close(&ignored);
      return false;
    }
    return inner_->close(err);
  }

 private:
  std::unique_ptr<OutputFile> inner_;
  FaultPlan* plan_;
};

}  // namespace

bool FaultPlan::fails(const char* call, std::string* err) {
  // Counting comes before comparing, so calls are numbered from 1 and only one matches: with
  // fail_at_ 3, calls 1 and 2 pass, 3 fails and 4 passes again.
  if (++calls_ != fail_at_) return false;
  failed_call_ = call;
  *err = std::string("injected fault in ") + call;
  return true;
}

bool FaultyFileSystem::pass_on(const char* call, std::string* err) {
  return !plan_.fails(call, err);
}

std::unique_ptr<InputFile> FaultyFileSystem::open_for_reading(
    const std::string& path, Lookup* found, std::string* name,
    std::string* err) {
  std::unique_ptr<InputFile> file =
      FileSystemWrapper::open_for_reading(path, found, name, err);
  // Wrapping null would look like an open file to the caller.
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultyInputFile>(std::move(file), &plan_);
}

std::unique_ptr<OutputFile> FaultyFileSystem::create_temporary(
    const std::string& dir, const std::string& base, std::string* path,
    std::string* err) {
  std::unique_ptr<OutputFile> file =
      FileSystemWrapper::create_temporary(dir, base, path, err);
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultyOutputFile>(std::move(file), &plan_);
}

}  // namespace kva2zeb
