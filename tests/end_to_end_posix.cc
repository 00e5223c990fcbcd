// Starts the programs on a POSIX host: fork and exec.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "end_to_end.h"

namespace kva2zeb {

namespace fs = std::filesystem;

// Runs one program to its end. out and err are truncated by each run, so an Outcome holds copies
// of their contents. With stdout_path set, standard output goes elsewhere and the out of the
// result does not show it.
Outcome EndToEndTest::run_program(const char* program,
                                  const std::vector<std::string>& args,
                                  RunOptions options) {
  const fs::path out = base_ / "stdout", err = base_ / "stderr";
  std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
  // The child sees PATH and the variables of the options alone, so settings in the tester's shell
  // cannot change a result.
  env.insert(env.end(), options.env.begin(), options.env.end());
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir((options.cwd.empty() ? drive_c_ : options.cwd).c_str()) != 0) {
      _exit(126);
    }
    const fs::path out_path =
        options.stdout_path.empty() ? out : options.stdout_path;
    int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    umask(022);
    // 0 stands for no limit. A limit of 1000 also binds the two capture files, since they are
    // regular files written by the child.
    const rlim_t size = options.file_size_limit == 0
                            ? RLIM_INFINITY
                            : static_cast<rlim_t>(options.file_size_limit);
    rlimit limit{size, size};
    setrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t space = options.address_space_limit == 0
                             ? RLIM_INFINITY
                             : static_cast<rlim_t>(options.address_space_limit);
    rlimit address_space{space, space};
    setrlimit(RLIMIT_AS, &address_space);
    std::vector<char*> argv = {const_cast<char*>(program)};
    for (const std::string& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    execve(program, argv.data(), envp.data());
    // Reached only when execve fails, because on success it does not return.
    _exit(127);
  }
  int status = 0;
  // Must precede the reads below: until the child has ended, its output may be incomplete.
  waitpid(pid, &status, 0);
  Outcome outcome;
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = read(out);
  outcome.err = read(err);
  return outcome;
}

// Starts every child before waiting for any, so that the runs overlap. Exit codes come back in the
// order of starting, whichever child ends first. Unlike run_program, this passes on the test's own
// environment and discards the output.
std::vector<int> EndToEndTest::run_at_once(const std::vector<std::string>& args,
                                           int runs) {
  std::vector<pid_t> started;
  for (int i = 0; i < runs; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(drive_c_.c_str()) != 0) _exit(126);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char*> argv = {const_cast<char*>(KVA2ZEB_BINARY)};
      for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
      }
      argv.push_back(nullptr);
      execv(KVA2ZEB_BINARY, argv.data());
      _exit(127);
    }
    started.push_back(pid);
  }
  std::vector<int> exit_codes;
  for (pid_t pid : started) {
    int status = 0;
    waitpid(pid, &status, 0);
    exit_codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return exit_codes;
}

// Holds nothing on this host; a caller that needs the file held must check for null or skip.
std::shared_ptr<void> hold_open(const fs::path&) { return nullptr; }

void remove_tree(const fs::path& path) {
  // Takes the error without throwing, so a tree that is already gone or cannot be removed does not
  // fail the test.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

bool make_fifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0600) == 0) return true;
  // Records the failure but does not end the test, so the caller has to act on the false that
  // follows.
  ADD_FAILURE() << "cannot make a FIFO at " << path;
  return false;
}

}  // namespace kva2zeb
