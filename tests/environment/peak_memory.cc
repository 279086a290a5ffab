// Runs a program and writes its peak resident memory in KiB to a file:
//   peak_memory REPORT PROGRAM [ARGUMENTS...]
// Standard input, output and error pass through; the exit status is the
// program's (128 plus the signal number when a signal ended it).
//
// The peak of a process carries over from before its exec, so a program
// started straight from a large interpreter would report the interpreter's
// memory. This helper is small, and the program is forked from it.
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_memory REPORT PROGRAM [ARGUMENTS...]\n");
    return 125;
  }
  const pid_t child = fork();
  if (child < 0) return 125;
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 125;
  if (std::FILE* report = std::fopen(argv[1], "w")) {
    std::fprintf(report, "%ld\n", usage.ru_maxrss);
    std::fclose(report);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
