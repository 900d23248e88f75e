/*
 * Fills closed standard descriptors, then writes output lines in a loop that outlasts signals,
 * short writes and full pipes. print_line() relies on prepare_standard_streams() having run, or a
 * closed pipe would raise SIGPIPE.
 */
#include "console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "fatal.h"
#include "journal.h"
#include "output_room.h"

namespace {

[[noreturn]] void failed_print(const std::string& why, std::source_location where) {
  fatal("failed printing to stdout: " + why, where);
}

}  // namespace

void prepare_standard_streams() {
  // Ascending order matters: with 0 and 2 closed, 0 is filled first, so the open() for 2 returns
  // 2.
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
      if (!wait_for_room(STDOUT_FILENO)) {
        failed_print("still full after " + std::to_string(kFullOutputSeconds) + " seconds", where);
      }
      continue;
    }
    if (n < 0) failed_print(std::strerror(errno), where);
    // After a short write of 4096 out of 10000 bytes, the other 5904 go round again.
    line.remove_prefix(static_cast<size_t>(n));
  }
}
