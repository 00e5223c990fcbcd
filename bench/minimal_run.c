/* The least that a run of 120 applications must do on a host directory:
 * read the list, open and read each icon's 200 bytes, and put a new data
 * file of 37,452 bytes in place through a temporary file that is flushed to
 * disk and renamed. No checks beyond what keeps it honest: any failed call
 * ends it with 1.
 *
 * With "checked" it also takes the steps that keep a converter's run safe,
 * as the converter takes them, and nothing else: it looks at each opened
 * icon to be sure that it is a regular file, lists the data file's
 * directory for abandoned temporary files, defers interrupts while it
 * replaces, claims its temporary file with a second, locked descriptor,
 * gives it the owner and mode of the old file where there is one, syncs
 * the directory after the rename, and writes the run's progress lines to
 * standard output.
 *   minimal_run C_ROOT [checked] */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static int fail(const char *what) {
  perror(what);
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 2 && !(argc == 3 && strcmp(argv[2], "checked") == 0)) return 1;
  const int checked = argc == 3;
  char path[4096];
  static char buffer[65536];
  static char progress[16384];
  size_t progress_size = 0;
  struct stat st;
  snprintf(path, sizeof path, "%s/_dat/dosapp.lst", argv[1]);
  int fd = open(path, O_RDONLY);
  if (fd < 0) return fail(path);
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
  }
  if (n < 0) return fail(path);
  close(fd);
  for (int i = 0; i < 120; ++i) {
    snprintf(path, sizeof path, "%s/ICONS/PROG%04d.icn", argv[1], i);
    fd = open(path, checked ? O_RDONLY | O_NONBLOCK | O_CLOEXEC : O_RDONLY);
    if (fd < 0 || (checked && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) ||
        read(fd, buffer, 200) != 200) {
      return fail(path);
    }
    close(fd);
    if (checked) {
      char name[16];
      snprintf(name, sizeof name, "App %d", i);
      progress_size += (size_t)snprintf(
          progress + progress_size, sizeof progress - progress_size,
          "\nConverting...%d > %16s, C:\\BIN\\PROG%04d.EXE       ", i, name, i);
    }
  }
  char dir[4096], temp[4096], data[4096];
  snprintf(dir, sizeof dir, "%s/_dat/", argv[1]);
  snprintf(temp, sizeof temp, "%s/_dat/.dosmgr.dat.minrun", argv[1]);
  snprintf(data, sizeof data, "%s/_dat/dosmgr.dat", argv[1]);
  memset(buffer, 0, 37452);
  sigset_t interrupts, old_mask;
  int claim = -1;
  if (checked) {
    DIR *listing = opendir(dir);
    if (listing == NULL) return fail(dir);
    while (readdir(listing) != NULL) {
    }
    closedir(listing);
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigaddset(&interrupts, SIGHUP);
    sigaddset(&interrupts, SIGQUIT);
    sigprocmask(SIG_BLOCK, &interrupts, &old_mask);
    fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    claim = open(temp, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat written, claimed;
    if (fd < 0 || claim < 0 || flock(claim, LOCK_EX | LOCK_NB) != 0 ||
        fstat(fd, &written) != 0 || fstat(claim, &claimed) != 0 ||
        written.st_ino != claimed.st_ino ||
        (stat(data, &st) == 0 && (fchown(fd, st.st_uid, st.st_gid) != 0 ||
                                  fchmod(fd, st.st_mode & 07777) != 0))) {
      return fail(temp);
    }
  } else {
    fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  }
  if (fd < 0 || write(fd, buffer, 37452) != 37452 || fsync(fd) != 0 ||
      close(fd) != 0 || rename(temp, data) != 0) {
    return fail(temp);
  }
  if (checked) {
    close(claim);
    const int dir_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0 || fsync(dir_fd) != 0 || close(dir_fd) != 0) {
      return fail(dir);
    }
    sigprocmask(SIG_SETMASK, &old_mask, NULL);
    if (write(STDOUT_FILENO, progress, progress_size) !=
        (ssize_t)progress_size) {
      return fail("standard output");
    }
  }
  return 0;
}
