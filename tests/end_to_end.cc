/*
 * Gives each test a fresh directory tree under /tmp and runs a program in it as a child process.
 * SetUp makes the tree and TearDown deletes it, so paths are valid only between the two. A run
 * redirects the child's output into two files beside the drive, waits for the child to end, and
 * only then reads them back together with the exit code.
 */
#include "end_to_end.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kva2zeb {

namespace fs = std::filesystem;

void EndToEndTest::SetUp() {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/kva2zeb-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr) << std::strerror(errno);
  base_ = dir;
  drive_c_ = base_ / "c";
  fs::create_directories(drive_c_ / "_dat");
  fs::create_directories(drive_c_ / "ICONS");
}

void EndToEndTest::TearDown() { fs::remove_all(base_); }

void EndToEndTest::write(const fs::path& relative,
                         const std::string& contents) {
  fs::create_directories((drive_c_ / relative).parent_path());
  std::ofstream(drive_c_ / relative, std::ios::binary) << contents;
}

std::string EndToEndTest::read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::set<std::string> EndToEndTest::names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

Outcome EndToEndTest::run_program(const char* program,
                                  const std::vector<std::string>& args,
                                  RunOptions options) {
  const fs::path out = base_ / "stdout", err = base_ / "stderr";
  std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
  env.insert(env.end(), options.env.begin(), options.env.end());
  pid_t pid = fork();
  if (pid == 0) {
    // Runs in the child, so failures leave through _exit, which skips the test program's exit
    // handlers and buffered output. 126 means no working directory and 127 that the program did
    // not start.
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
    rlimit file_size{options.file_size_limit, options.file_size_limit};
    // Set in the child after the fork, so the limits bind the program under test and not the test
    // process.
    setrlimit(RLIMIT_FSIZE, &file_size);
    rlimit address_space{options.address_space_limit,
                         options.address_space_limit};
    setrlimit(RLIMIT_AS, &address_space);
    std::vector<char*> argv = {const_cast<char*>(program)};
    for (const std::string& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // The strings in env own the bytes that envp points to; env must not change between here and
    // execve.
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    execve(program, argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome outcome;
  // A child ended by a signal has no exit code and reports -1, which no normal exit can give.
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = read(out);
  outcome.err = read(err);
  return outcome;
}

}  // namespace kva2zeb
