/* The least that a run of 120 applications must do on a host directory:
 * read the list, open and read each icon's 200 bytes, and put a new data
 * file of 37,452 bytes in place through a temporary file that is flushed to
 * disk and renamed. No checks beyond what keeps it honest: any failed call
 * ends it with 1.
 *   minimal_run C_ROOT */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int fail(const char *what) {
  perror(what);
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 2) return 1;
  char path[4096];
  static char buffer[65536];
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
    fd = open(path, O_RDONLY);
    if (fd < 0 || read(fd, buffer, 200) != 200) return fail(path);
    close(fd);
  }
  char temp[4096], data[4096];
  snprintf(temp, sizeof temp, "%s/_dat/.dosmgr.dat.minrun", argv[1]);
  snprintf(data, sizeof data, "%s/_dat/dosmgr.dat", argv[1]);
  memset(buffer, 0, 37452);
  fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0 || write(fd, buffer, 37452) != 37452 || fsync(fd) != 0 ||
      close(fd) != 0 || rename(temp, data) != 0) {
    return fail(temp);
  }
  return 0;
}
