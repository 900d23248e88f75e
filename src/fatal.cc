// Writes each diagnostic with as few plain writev(2) calls as it takes (one,
// unless a message has very many lines), so that nothing buffered is left
// behind when the process ends without running destructors, and so that a
// stop for memory that ran out needs no memory of its own. A non-blocking
// standard error that is full is waited for, as standard output is, but a
// lost diagnostic never stops the run.
#include "fatal.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

#include "output_room.h"

namespace {

// Whether each line begins with its priority; set once at start.
bool marked = false;

// Set once standard error has stayed full for kFullOutputSeconds: from then
// on what it cannot take at once is dropped, so that a run with many
// diagnostics waits that long only once.
bool given_up = false;

iovec piece(std::string_view text) { return {const_cast<char*>(text.data()), text.size()}; }

void write_all(int fd, iovec* pieces, int count) {
  while (count > 0) {
    ssize_t n = ::writev(fd, pieces, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (given_up || !wait_for_room(fd)) {
        given_up = true;
        return;
      }
      continue;
    }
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

// The pieces of a diagnostic not yet written; well under IOV_MAX.
struct Pieces {
  iovec at[64];
  int count = 0;
};

void flush(Pieces& pieces) {
  write_all(STDERR_FILENO, pieces.at, pieces.count);
  pieces.count = 0;
}

void add(Pieces& pieces, std::string_view text) {
  if (text.empty()) return;
  if (pieces.count == static_cast<int>(std::size(pieces.at))) flush(pieces);
  pieces.at[pieces.count++] = piece(text);
}

// Writes "zonekeeper: <message>", `tail` at the end of its last line, and a
// line feed; each line after `priority` where lines are marked.
void tell(std::string_view priority, std::string_view message,
          std::initializer_list<std::string_view> tail = {}) {
  const std::string_view mark = marked ? priority : "";
  Pieces pieces;
  add(pieces, mark);
  add(pieces, "zonekeeper: ");
  for (size_t end = message.find('\n'); end != std::string_view::npos; end = message.find('\n')) {
    add(pieces, message.substr(0, end + 1));
    add(pieces, mark);
    message.remove_prefix(end + 1);
  }
  add(pieces, message);
  for (std::string_view text : tail) add(pieces, text);
  add(pieces, "\n");
  flush(pieces);
}

}  // namespace

std::string failed_result(std::string_view description) {
  return "used a failed result: " + std::string(description);
}

void mark_priorities(bool on) { marked = on; }

void fatal(std::string_view message, std::source_location where) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, where.line()).ptr;
  const std::string_view line(digits, static_cast<size_t>(end - digits));
  tell("<3>", message, {" [", where.file_name(), ":", line, "]"});
  std::_Exit(kFatalExitStatus);
}

void warn(std::string_view message) { tell("<4>", message); }

void notice(std::string_view message) { tell("<5>", message); }

void stop_temporarily(std::string_view message) {
  warn(message);
  std::_Exit(kTemporaryExitStatus);
}
