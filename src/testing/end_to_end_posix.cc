// Starts the programs on a POSIX host: fork and exec.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "testing/end_to_end.h"
#include "testing/end_to_end_platform.h"

namespace kva2zeb {

const bool kTerminalCanBeUsed = true;

namespace fs = std::filesystem;

namespace {

// The words that start a program before its own path: the emulator of a
// cross-built harness, none on the host it was built for.
constexpr const char* kEmulator[] = {
#ifdef KVA2ZEB_EMULATOR
    KVA2ZEB_EMULATOR
#endif
    nullptr};

// Starts program in cwd with a clean environment beside env, umask 022 and
// the given limits, its standard output and error going to the files named.
// With terminal_fd, standard output is that terminal instead of out, and
// so is standard error with options.stderr_terminal.
pid_t start(const char* program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const fs::path& cwd,
            const fs::path& out, const fs::path& err, const RunOptions& options,
            int terminal_fd = -1) {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
  environment.insert(environment.end(), env.begin(), env.end());
  pid_t pid = fork();
  if (pid != 0) {
    if (pid < 0) ADD_FAILURE() << "cannot start " << program;
    return pid;
  }
  const int out_fd =
      terminal_fd >= 0 ? terminal_fd
                       : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (chdir(cwd.c_str()) != 0 || out_fd < 0 || err_fd < 0 ||
      dup2(out_fd, 1) < 0 ||
      dup2(options.stderr_terminal && terminal_fd >= 0 ? terminal_fd : err_fd,
           2) < 0) {
    _exit(126);
  }
  if (!options.stdin_path.empty()) {
    const int in_fd = open(options.stdin_path.c_str(), O_RDONLY);
    if (in_fd < 0 || dup2(in_fd, 0) < 0) _exit(126);
    close(in_fd);
  }
  close(out_fd);
  close(err_fd);
  umask(022);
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
  std::vector<char*> argv;
  for (const char* const* word = kEmulator; *word != nullptr; ++word) {
    argv.push_back(const_cast<char*>(*word));
  }
  argv.push_back(const_cast<char*>(program));
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

int wait_for(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program with a pseudo-terminal as its standard output, in raw
// mode so that the bytes come back as written, and reads them all.
int run_in_terminal(const char* program, const std::vector<std::string>& args,
                    const fs::path& err, const RunOptions& options,
                    std::string* bytes) {
  int master = -1;
  int terminal = -1;
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "cannot open a pseudo-terminal";
    return -1;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  termios raw;
  tcgetattr(terminal, &raw);
  cfmakeraw(&raw);
  tcsetattr(terminal, TCSANOW, &raw);
  const pid_t pid = start(program, args, options.env, options.cwd, fs::path(),
                          err, options, terminal);
  close(terminal);
  // Read while it runs, so that it never waits for room; the read fails
  // once the program has closed its end.
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes->append(buffer, static_cast<std::size_t>(got));
  }
  close(master);
  return wait_for(pid);
}

}  // namespace

int run_and_wait(const char* program, const std::vector<std::string>& args,
                 const RunOptions& options, const fs::path& out,
                 const fs::path& err, std::string* terminal_bytes) {
  if (options.stdout_terminal) {
    return run_in_terminal(program, args, err, options, terminal_bytes);
  }
  return wait_for(
      start(program, args, options.env, options.cwd, out, err, options));
}

std::string standard_error_lines(const std::string& written) { return written; }

std::vector<int> EndToEndTest::run_at_once(
    const std::vector<std::string>& args, int runs,
    const std::vector<std::string>& env) {
  std::vector<pid_t> started;
  for (int i = 0; i < runs; ++i) {
    started.push_back(start(KVA2ZEB_BINARY, args, env, drive_c_, "/dev/null",
                            "/dev/null", RunOptions()));
  }
  std::vector<int> exit_codes;
  for (pid_t pid : started) exit_codes.push_back(wait_for(pid));
  return exit_codes;
}

std::shared_ptr<void> hold_open(const fs::path&) { return nullptr; }

std::shared_ptr<void> hold_in_another_program(const fs::path& path,
                                              const char* redirection,
                                              std::uint64_t* pid) {
  const std::string script =
      std::string("exec sleep 600 3") + redirection + "\"$0\"";
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", script.c_str(), path.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) {
    ADD_FAILURE() << "cannot start sleep";
    return nullptr;
  }
  std::shared_ptr<void> held(new pid_t(child), [](pid_t* holder) {
    kill(*holder, SIGKILL);
    waitpid(*holder, nullptr, 0);
    delete holder;
  });
  // The shell opens the file and then becomes sleep.
  const fs::path comm = "/proc/" + std::to_string(child) + "/comm";
  for (int tries = 0; tries < 1000; ++tries) {
    std::ifstream in(comm);
    std::string name;
    if (std::getline(in, name) && name == "sleep") {
      *pid = static_cast<std::uint64_t>(child);
      return held;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "sleep did not start holding " << path;
  return nullptr;
}

void remove_tree(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

bool make_fifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0600) == 0) return true;
  ADD_FAILURE() << "cannot make a FIFO at " << path;
  return false;
}

}  // namespace kva2zeb
