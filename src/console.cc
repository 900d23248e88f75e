#include "console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include "fatal.h"
#include "journal.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a full standard output may take nothing before the print fails.
constexpr int kFullOutputSeconds = 10;

// Waits until standard output has room again, for at most kFullOutputSeconds;
// false when it took nothing that long. A wait that a signal cuts short goes
// on until the same deadline.
bool wait_for_room() {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kFullOutputSeconds);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    const int ready = ::poll(&out, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // An error or a hang-up counts as room: the write that follows reports it.
    return ready > 0;
  }
}

[[noreturn]] void failed_print(const std::string& why, std::source_location where) {
  fatal("failed printing to stdout: " + why, where);
}

}  // namespace

void prepare_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open() returns the lowest free descriptor, which is this one.
      ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  mark_priorities(is_journal_stream(STDERR_FILENO));
}

void print_line(std::string_view line, std::source_location where) {
  while (!line.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for_room()) {
        failed_print("still full after " + std::to_string(kFullOutputSeconds) + " seconds", where);
      }
      continue;
    }
    if (n < 0) failed_print(std::strerror(errno), where);
    line.remove_prefix(static_cast<size_t>(n));
  }
}
