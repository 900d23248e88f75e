// Writes the diagnostic with plain write(2) calls, so that nothing buffered
// is left behind when the process ends without running destructors.
#include "fatal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // standard error itself is gone: nothing more to tell
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::string failed_result(std::string_view description) {
  return "used a failed result: " + std::string(description);
}

void fatal(std::string_view message, std::source_location where) {
  std::string text = "zonekeeper: ";
  text += where.file_name();
  text += ':';
  text += std::to_string(where.line());
  text += ": ";
  text += message;
  text += '\n';
  write_all(STDERR_FILENO, text);
  std::_Exit(kFatalExitStatus);
}

void warn(std::string_view message) {
  std::string text = "zonekeeper: ";
  text += message;
  text += '\n';
  write_all(STDERR_FILENO, text);
}
