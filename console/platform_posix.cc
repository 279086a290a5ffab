// The system calls of the console layer on POSIX systems.
#include "console/io.h"
#include "console/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sched.h>
#include <atomic>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

namespace talvore {

long platform_read(int descriptor, char* bytes, std::size_t count) {
  return static_cast<long>(::read(descriptor, bytes, count));
}

long platform_write(int descriptor, const char* bytes, std::size_t count) {
  return static_cast<long>(::write(descriptor, bytes, count));
}

// A pipe whose writer has gone reads as its end on POSIX; EPIPE never comes
// from a read here.
bool is_broken_pipe(int) { return false; }

bool would_block(int descriptor) {
  pollfd one{descriptor, POLLIN, 0};
  return ::poll(&one, 1, 0) == 0;
}

// A terminal, or another character device, is two streams that share a
// name: writing to it destroys nothing that is read from it.
bool same_file(int descriptor, const char* path) {
  struct stat open {};
  struct stat named {};
  if (::fstat(descriptor, &open) != 0 || ::stat(path, &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino && !S_ISCHR(open.st_mode);
}

bool same_open_file(int descriptor, int other) {
  struct stat one {};
  struct stat two {};
  if (::fstat(descriptor, &one) != 0 || ::fstat(other, &two) != 0) return false;
  return S_ISREG(one.st_mode) && one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

std::optional<std::uint64_t> positioned_output_start(int descriptor) {
  struct stat file {};
  if (::fstat(descriptor, &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0) return std::nullopt;
  const off_t offset = ::lseek(descriptor, 0, SEEK_CUR);
  if (offset < 0 || offset != file.st_size) return std::nullopt;
  return static_cast<std::uint64_t>(offset);
}

namespace {

// The guard of output at offsets: its descriptor (-1: none), the length a
// signal cuts it back to (none: the largest value), whether a signal is
// ending the process, and the writes under way on threads that hold the
// signals, which are the ones counted.
std::atomic<int> guarded_output{-1};
std::atomic<std::uint64_t> kept_length{UINT64_MAX};
std::atomic<bool> signal_ending{false};
std::atomic<int> counted_writes{0};
thread_local bool counts_writes = false;

}  // namespace

long platform_write_at(int descriptor, const char* bytes, std::size_t count, std::uint64_t offset) {
  if (!counts_writes) {
    return static_cast<long>(::pwrite(descriptor, bytes, count, static_cast<off_t>(offset)));
  }
  // While a signal ends the process, which it does in a moment (this thread
  // holds the signal), no write begins.
  for (;;) {
    counted_writes.fetch_add(1);
    if (!signal_ending.load()) break;
    counted_writes.fetch_sub(1);
    ::pause();
  }
  const long put =
      static_cast<long>(::pwrite(descriptor, bytes, count, static_cast<off_t>(offset)));
  const int error = errno;
  counted_writes.fetch_sub(1);
  errno = error;
  return put;
}

int platform_truncate(int descriptor, std::uint64_t length) {
  return ::ftruncate(descriptor, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

void platform_seek(int descriptor, std::uint64_t offset) {
  ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET);
}

namespace {

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t ending_signal_count = std::size(ending_signals);

// The temporary file's name, copied before the handlers are set so that
// they read a whole name and allocate nothing; null when there is none.
std::atomic<char*> temporary_name{nullptr};
// The dispositions that a handler of the ending signals replaced; a signal
// that was ignored (as nohup and a shell's background jobs ignore them)
// stays ignored.
struct TakenSignals {
  struct sigaction replaced[ending_signal_count];
  bool handled[ending_signal_count];
};

// Sets `handler` for each ending signal not ignored, with all of them held
// while it runs, and keeps what it replaced in `taken`.
void take_ending_signals(TakenSignals& taken, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int signal : ending_signals) sigaddset(&action.sa_mask, signal);
  for (std::size_t i = 0; i < ending_signal_count; ++i) {
    ::sigaction(ending_signals[i], nullptr, &taken.replaced[i]);
    taken.handled[i] =
        (taken.replaced[i].sa_flags & SA_SIGINFO) != 0 || taken.replaced[i].sa_handler != SIG_IGN;
    if (taken.handled[i]) ::sigaction(ending_signals[i], &action, nullptr);
  }
}

// Puts back what take_ending_signals replaced.
void give_back_ending_signals(TakenSignals& taken) {
  for (std::size_t i = 0; i < ending_signal_count; ++i) {
    if (taken.handled[i]) ::sigaction(ending_signals[i], &taken.replaced[i], nullptr);
    taken.handled[i] = false;
  }
}

TakenSignals temporary_signals;

// Only async-signal-safe calls: then the signal again, with its default
// action, which ends the process as the signal would have (it arrives once
// the handler returns and unblocks it).
void remove_temporary_and_end(int signal) {
  if (const char* name = temporary_name.load()) ::unlink(name);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Blocks the ending signals for its lifetime, so that the file and the
// handlers' record of it change together.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : ending_signals) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &saved_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

}  // namespace

int create_temporary(const char* path, const char* like) {
  struct stat old {};
  const bool keep = like != nullptr && ::stat(like, &old) == 0;
  EndingSignalsHeld held;
  const int descriptor =
      ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keep ? old.st_mode & 0777 : 0666);
  if (descriptor < 0) return -1;
  if (keep) {
    // The owner and group first: giving a file away clears its set-user-ID
    // and set-group-ID bits, which the mode then restores, but only on a
    // file that the old owner and group hold. A process that may not give
    // the file away (not root, and not in the group) keeps it as its own.
    const bool given = ::fchown(descriptor, old.st_uid, old.st_gid) == 0;
    ::fchmod(descriptor, old.st_mode & (given ? 07777 : 0777));
  }
  std::free(temporary_name.exchange(::strdup(path)));
  take_ending_signals(temporary_signals, remove_temporary_and_end);
  return descriptor;
}

void release_temporary() {
  EndingSignalsHeld held;
  give_back_ending_signals(temporary_signals);
  std::free(temporary_name.exchange(nullptr));
}

void hold_signals_in_this_thread() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGXFSZ);
  for (const int signal : ending_signals) sigaddset(&held, signal);
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
  counts_writes = true;
}

namespace {

TakenSignals guard_signals;

// Only async-signal-safe calls, on a thread that does not hold the signal.
void cut_back_and_end(int signal) {
  signal_ending.store(true);
  while (counted_writes.load() != 0) {
  }
  const int descriptor = guarded_output.load();
  const std::uint64_t length = kept_length.load();
  if (descriptor >= 0 && length != UINT64_MAX) {
    ::ftruncate(descriptor, static_cast<off_t>(length));
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void guard_output_at_offsets(int descriptor) {
  EndingSignalsHeld held;
  kept_length.store(UINT64_MAX);
  guarded_output.store(descriptor);
  take_ending_signals(guard_signals, cut_back_and_end);
}

void keep_output_length(std::optional<std::uint64_t> length) {
  kept_length.store(length.value_or(UINT64_MAX));
}

void release_output_guard() {
  EndingSignalsHeld held;
  give_back_ending_signals(guard_signals);
  guarded_output.store(-1);
}

namespace {

// Below this a table goes to the heap, as one huge page would be more than
// it needs.
constexpr std::size_t large_size = std::size_t{1} << 21;

}  // namespace

void* allocate_large(std::size_t size) {
  if (size < large_size) return std::calloc(size, 1);
  void* const bytes =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
  ::madvise(bytes, size, MADV_HUGEPAGE);  // a hint: without it, small pages
#endif
  return bytes;
}

void release_large(void* bytes, std::size_t size) {
  if (size < large_size) {
    std::free(bytes);
  } else if (bytes != nullptr) {
    ::munmap(bytes, size);
  }
}

unsigned available_cores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

void prepare_standard_streams() {
  // A write to a closed pipe then fails with EPIPE, which loses the line,
  // instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
}

std::string system_error_text(int error) { return std::strerror(error); }

}  // namespace talvore
