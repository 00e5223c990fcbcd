// The host's environment as the drive layer reads it: variables that name
// host paths, and the current and home directories. Tests give their own.
#ifndef KVA2ZEB_HOST_ENVIRONMENT_H_
#define KVA2ZEB_HOST_ENVIRONMENT_H_

#include <string>

namespace kva2zeb {

class Environment {
 public:
  virtual ~Environment() = default;

  // The value of a variable, read as a host path: its bytes on POSIX hosts;
  // on Windows in UTF-8, with backslashes for slashes. False when the
  // variable is not set.
  virtual bool host_path(const std::string& name, std::string* path) const = 0;

  // The current directory as the host names it (UTF-8 on Windows). False
  // when the host cannot say.
  virtual bool current_directory(std::string* path) const = 0;

  // The user's home directory, as ~ names it: HOME on POSIX hosts,
  // USERPROFILE on Windows. False when it is not set.
  virtual bool home_directory(std::string* path) const = 0;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_ENVIRONMENT_H_
