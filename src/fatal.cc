// Writes the diagnostic with one plain writev(2) call, so that nothing
// buffered is left behind when the process ends without running destructors,
// and so that a stop for memory that ran out needs no memory of its own.
#include "fatal.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iterator>

namespace {

iovec piece(std::string_view text) { return {const_cast<char*>(text.data()), text.size()}; }

void write_all(int fd, iovec* pieces, int count) {
  while (count > 0) {
    ssize_t n = ::writev(fd, pieces, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // standard error itself is gone: nothing more to tell
    size_t done = static_cast<size_t>(n);
    while (count > 0 && done >= pieces->iov_len) {
      done -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
      pieces->iov_len -= done;
    }
  }
}

}  // namespace

std::string failed_result(std::string_view description) {
  return "used a failed result: " + std::string(description);
}

void fatal(std::string_view message, std::source_location where) {
  char line[16];
  const auto end = std::to_chars(line, line + sizeof line, where.line()).ptr;
  iovec pieces[] = {piece("zonekeeper: "),
                    piece(where.file_name()),
                    piece(":"),
                    piece(std::string_view(line, static_cast<size_t>(end - line))),
                    piece(": "),
                    piece(message),
                    piece("\n")};
  write_all(STDERR_FILENO, pieces, static_cast<int>(std::size(pieces)));
  std::_Exit(kFatalExitStatus);
}

void warn(std::string_view message) {
  iovec pieces[] = {piece("zonekeeper: "), piece(message), piece("\n")};
  write_all(STDERR_FILENO, pieces, static_cast<int>(std::size(pieces)));
}

void stop_temporarily(std::string_view message) {
  warn(message);
  std::_Exit(kTemporaryExitStatus);
}
