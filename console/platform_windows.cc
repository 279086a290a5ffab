// The system calls of the console layer on Windows, through the C runtime's
// low-level descriptor calls.
#include "console/io.h"
#include "console/platform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <algorithm>
#include <thread>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>

namespace talvore {
namespace {

// The runtime's calls take an unsigned int count and return an int; a block
// larger than INT_MAX bytes is handed over in parts by the callers' retry
// loops, which take a short read or write as it comes.
unsigned int call_count(std::size_t count) {
  return static_cast<unsigned int>(std::min<std::size_t>(count, INT_MAX));
}

}  // namespace

long platform_read(int descriptor, char* bytes, std::size_t count) {
  return ::_read(descriptor, bytes, call_count(count));
}

long platform_write(int descriptor, const char* bytes, std::size_t count) {
  return ::_write(descriptor, bytes, call_count(count));
}

// A read from a pipe whose writer has gone may fail with EPIPE instead of
// returning 0 bytes: either way the input has ended.
bool is_broken_pipe(int error) { return error == EPIPE; }

// Windows has no way to ask a descriptor whether a read would wait: every
// read counts as one that would.
bool would_block(int) { return true; }

namespace {

// A file's identity: the serial number of its volume and its index there.
struct FileIdentity {
  DWORD volume = 0;
  std::uint64_t index = 0;
};

// From the file information, or else (for the handle that Wine makes of a
// Unix descriptor, whose volume it cannot tell) from the file's id alone,
// with the volume unknown (0).
std::optional<FileIdentity> identity_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  if (::GetFileInformationByHandle(file, &information)) {
    return FileIdentity{
        information.dwVolumeSerialNumber,
        std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
  }
  FILE_ID_INFO id;
  if (!::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) return std::nullopt;
  std::uint64_t index = 0;
  std::memcpy(&index, id.FileId.Identifier, sizeof index);
  return FileIdentity{static_cast<DWORD>(id.VolumeSerialNumber), index};
}

}  // namespace

// The runtime's fstat gives no file identity on Windows; the system's file
// information does. A console, a pipe or the NUL device is no file on a
// disk, and is never the same file as another name.
bool same_file(int descriptor, const char* path) {
  const auto open = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  if (open == INVALID_HANDLE_VALUE || ::GetFileType(open) != FILE_TYPE_DISK) return false;
  const auto open_file = identity_of(open);
  if (!open_file || open_file->index == 0) return false;
  // No access asked for: enough to read the file information, whoever holds
  // the file open and however; a folder needs the backup flag to be opened.
  const HANDLE named =
      ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const auto named_file = identity_of(named);
  ::CloseHandle(named);
  return named_file && named_file->index == open_file->index &&
         (open_file->volume == 0 || named_file->volume == open_file->volume);
}

bool same_open_file(int descriptor, int other) {
  const auto one = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  const auto two = reinterpret_cast<HANDLE>(::_get_osfhandle(other));
  if (one == INVALID_HANDLE_VALUE || two == INVALID_HANDLE_VALUE ||
      ::GetFileType(one) != FILE_TYPE_DISK || ::GetFileType(two) != FILE_TYPE_DISK) {
    return false;
  }
  const auto first = identity_of(one);
  const auto second = identity_of(two);
  return first && second && first->index != 0 && first->index == second->index &&
         (first->volume == 0 || second->volume == 0 || first->volume == second->volume);
}

namespace {

// Ctrl-C, Ctrl-Break and a termination, as the runtime signals them.
constexpr int ending_signals[] = {SIGINT, SIGBREAK, SIGTERM};
constexpr std::size_t ending_signal_count = std::size(ending_signals);
using Handler = void (*)(int);

std::atomic<char*> temporary_name{nullptr};
Handler replaced[ending_signal_count];
bool handled[ending_signal_count];

void remove_temporary_and_end(int signal) {
  if (const char* name = temporary_name.load()) ::_unlink(name);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

// Files on Windows take their permissions from the folder's access lists:
// there are none of the old file's to carry over.
int create_temporary(const char* path, const char*) {
  const int descriptor =
      ::_open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return -1;
  std::free(temporary_name.exchange(::_strdup(path)));
  for (std::size_t i = 0; i < ending_signal_count; ++i) {
    replaced[i] = std::signal(ending_signals[i], remove_temporary_and_end);
    handled[i] = replaced[i] != SIG_ERR;
    // A signal that was ignored stays ignored.
    if (replaced[i] == SIG_IGN) std::signal(ending_signals[i], SIG_IGN);
  }
  return descriptor;
}

void release_temporary() {
  for (std::size_t i = 0; i < ending_signal_count; ++i) {
    if (handled[i]) std::signal(ending_signals[i], replaced[i]);
    handled[i] = false;
  }
  std::free(temporary_name.exchange(nullptr));
}

// The runtime has no write at an offset: output is written in order.
std::optional<std::uint64_t> positioned_output_start(int) { return std::nullopt; }

long platform_write_at(int, const char*, std::size_t, std::uint64_t) {
  errno = ENOSYS;
  return -1;
}

int platform_truncate(int, std::uint64_t) { return ENOSYS; }

void platform_seek(int, std::uint64_t) {}

// No signal is sent to one thread of a process here, and no output is
// written at offsets.
void hold_signals_in_this_thread() {}
void guard_output_at_offsets(int) {}
void keep_output_length(std::optional<std::uint64_t>) {}
void release_output_guard() {}

void* allocate_large(std::size_t size) { return std::calloc(size, 1); }

void release_large(void* bytes, std::size_t) { std::free(bytes); }

unsigned available_cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Binary mode on all three: the runtime must neither add a CR before each LF
// we write (the conventions already chose the line end), nor drop the CR of
// a CR LF we read, nor take a Ctrl-Z as the end of the input. Windows sends
// no signal for a write to a closed pipe: the write fails and the line is
// lost.
void prepare_standard_streams() {
  for (const int descriptor : {0, 1, 2}) ::_setmode(descriptor, _O_BINARY);
}

std::string system_error_text(int error) { return std::strerror(error); }

}  // namespace talvore
