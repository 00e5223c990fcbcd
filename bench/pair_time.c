/* Times two commands in turn on one processor, RUNS pairs after one
 * warm-up run of each, A first in every other pair and B in the rest, and
 * prints the median wall times of A and of B in milliseconds and the median
 * of the pairs' ratios A / B. A pair's two runs are a moment apart, so that a
 * change in the machine's load weighs on both alike and the median of the
 * ratios keeps still where the times move. The commands run without a shell,
 * their output to /dev/null; a command that fails ends the timing with 1.
 *   pair_time RUNS CPU A... -- B...
 * Linux only (sched_setaffinity). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* The wall time of one run of argv, or -1 where it fails. */
static double run_ms(char **argv) {
  const double start = now_ms();
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    execvp(argv[0], argv);
    _exit(127);
  }
  int status;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const double end = now_ms();
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
    fprintf(stderr, "pair_time: %s did not run\n", argv[0]);
    return -1;
  }
  return end - start;
}

static int by_value(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double median(double *values, int n) {
  qsort(values, n, sizeof *values, by_value);
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int main(int argc, char **argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: pair_time RUNS CPU A... -- B...\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  const int cpu = atoi(argv[2]);
  char **a = argv + 3, **b = NULL;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      argv[i] = NULL;
      b = argv + i + 1;
      break;
    }
  }
  if (runs < 1 || b == NULL || *a == NULL || *b == NULL) {
    fprintf(stderr, "usage: pair_time RUNS CPU A... -- B...\n");
    return 2;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    perror("pair_time: sched_setaffinity");
    return 1;
  }
  double *ta = malloc(runs * sizeof *ta), *tb = malloc(runs * sizeof *tb),
         *ratio = malloc(runs * sizeof *ratio);
  if (ta == NULL || tb == NULL || ratio == NULL) return 1;
  if (run_ms(a) < 0 || run_ms(b) < 0) return 1;
  for (int r = 0; r < runs; ++r) {
    if (r % 2 == 0) {
      ta[r] = run_ms(a);
      tb[r] = run_ms(b);
    } else {
      tb[r] = run_ms(b);
      ta[r] = run_ms(a);
    }
    if (ta[r] < 0 || tb[r] < 0) return 1;
    ratio[r] = ta[r] / tb[r];
  }
  printf("%.3f %.3f %.3f\n", median(ta, runs), median(tb, runs),
         median(ratio, runs));
  return 0;
}
