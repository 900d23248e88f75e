// What several test files share: a regular expression that matches one text
// and nothing else, for death tests, a standard stream that is a full
// non-blocking pipe, for the waits for room, and a file mode as it is written.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

namespace testing_helpers {

// `text` as a POSIX extended regular expression that matches only itself.
inline std::string literal(std::string_view text) {
  std::string pattern;
  for (char c : text) {
    if (std::string_view("\\.[]()*+?{}|^$").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// Makes `stream` (STDOUT_FILENO or STDERR_FILENO) a non-blocking pipe filled
// to the brim and returns its reading end, or -1; *filler is what it holds.
inline int full_nonblocking_pipe_as(int stream, std::string* filler) {
  int fds[2];
  if (::pipe(fds) != 0 || ::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) return -1;
  const std::string block(4096, 'f');
  for (;;) {
    const ssize_t n = ::write(fds[1], block.data(), block.size());
    if (n < 0) break;
    filler->append(block, 0, static_cast<size_t>(n));
  }
  if (errno != EAGAIN || ::dup2(fds[1], stream) < 0) return -1;
  ::close(fds[1]);
  return fds[0];
}

// Reads `size` bytes from `fd`, or fewer when it ends first.
inline std::string read_exactly(int fd, size_t size) {
  std::string got(size, '\0');
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, got.data() + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  got.resize(done);
  return got;
}

// `mode` in octal, as chmod takes it: 0640. A trace line's own text: GCC's
// alignment check on armhf trips over a manipulator passed to a stream.
inline std::string octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(mode));
  return text;
}

}  // namespace testing_helpers
