// Preloaded into a program by the interrupted_reads case of
// environment_test.py: a timer signal every millisecond whose handler is
// installed without SA_RESTART, so that a read that waits for input returns
// EINTR again and again. The reads that did are counted, and the count is
// written at the program's normal end to the file named by
// TALVORE_INTERRUPT_REPORT, which proves that the case interrupted something.
#include <dlfcn.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

using ReadFunction = ssize_t (*)(int, void*, std::size_t);

long interrupted_reads = 0;

void on_tick(int) {}

ReadFunction system_read() {
  static const auto function = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
  return function;
}

void set_timer(long microseconds) {
  itimerval every{};
  every.it_interval.tv_usec = microseconds;
  every.it_value.tv_usec = microseconds;
  setitimer(ITIMER_REAL, &every, nullptr);
}

__attribute__((constructor)) void start_ticking() {
  struct sigaction action {};
  action.sa_handler = on_tick;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the interrupted call returns EINTR
  sigaction(SIGALRM, &action, nullptr);
  set_timer(1000);
}

__attribute__((destructor)) void report_count() {
  set_timer(0);
  const char* path = std::getenv("TALVORE_INTERRUPT_REPORT");
  if (path == nullptr) return;
  if (std::FILE* report = std::fopen(path, "w")) {
    std::fprintf(report, "%ld\n", interrupted_reads);
    std::fclose(report);
  }
}

}  // namespace

extern "C" ssize_t read(int descriptor, void* bytes, std::size_t count) {
  const ssize_t got = system_read()(descriptor, bytes, count);
  if (got < 0 && errno == EINTR) ++interrupted_reads;
  return got;
}
