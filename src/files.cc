#include "files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "json/utf8.h"

namespace {

std::string kind_of(int code) {
  switch (code) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EISDIR: return "IsADirectory";
    case ENOMEM: return "OutOfMemory";
    case EINTR: return "Interrupted";
    default: return "Uncategorized";
  }
}

bool os_error(int code, ReadError* error) {
  *error = ReadError{kind_of(code), std::strerror(code), code};
  return false;
}

}  // namespace

bool read_text_file(const char* path, std::string* text, ReadError* error) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(errno, error);
  text->clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      return os_error(code, error);
    }
    if (n == 0) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!json::is_utf8(*text)) {
    *error = ReadError{"InvalidData", "stream did not contain valid UTF-8", std::nullopt};
    return false;
  }
  return true;
}

std::string describe(const ReadError& error) {
  std::string text = "could not read the file:\n  kind: " + error.kind +
                     "\n  message: " + error.message;
  if (error.os_code) text += "\n  os error: " + std::to_string(*error.os_code);
  return text;
}
