// An environment of the test's own: variables, a current directory and a
// home directory, none of them the process's.
#ifndef KVA2ZEB_TESTING_FAKE_ENVIRONMENT_H_
#define KVA2ZEB_TESTING_FAKE_ENVIRONMENT_H_

#include <map>
#include <string>

#include "host/environment.h"

namespace kva2zeb {

class FakeEnvironment : public Environment {
 public:
  bool host_path(const std::string& name, std::string* path) const override {
    const auto found = variables.find(name);
    if (found == variables.end()) return false;
    *path = found->second;
    return true;
  }
  bool current_directory(std::string* path) const override {
    *path = current;
    return !current.empty();
  }
  bool home_directory(std::string* path) const override {
    *path = home;
    return !home.empty();
  }

  std::map<std::string, std::string> variables;
  std::string current = "/work";
  std::string home = "/home/me";
};

// The environment of a fake tree: C: at /c, and no other drive.
inline FakeEnvironment fake_environment_c() {
  FakeEnvironment env;
  env.variables["KVA2ZEB_DRIVE_C"] = "/c";
  return env;
}

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTING_FAKE_ENVIRONMENT_H_
