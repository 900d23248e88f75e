/*
 * Loads a regular file into memory in stages, each of which can refuse it: open, file type and
 * size, bounded read, UTF-8 check. The helpers fill in the ReadError and return false, so a caller
 * can pass a failure on in one statement. Whether that error carries an errno decides later if
 * describe() adds the hint about directories.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "text/quoting.h"
#include "text/utf8.h"

namespace {

bool os_error(int code, ReadError* error) {
  *error = ReadError{std::strerror(code), code};
  return false;
}

bool too_large(ReadError* error) {
  *error = ReadError{"the file holds more than " + std::to_string(kMaxFileBytes >> 20) + " MiB",
                     std::nullopt};
  return false;
}

// Reads at most one byte past the limit, so that a file that grows while it
// is read is caught as well.
bool read_bounded(int fd, std::string* text, ReadError* error) {
  text->clear();
  char buffer[65536];
  // With `<=`, a file of exactly 16777216 bytes gets one more round, where read() returns 0 and
  // the file is accepted; one byte more ends the loop and is refused.
  while (text->size() <= kMaxFileBytes) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno, error);
    if (n == 0) return true;
    text->append(buffer, static_cast<size_t>(n));
  }
  return too_large(error);
}

bool read_open_file(int fd, std::string* text, ReadError* error, mode_t* mode) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return os_error(errno, error);
  *mode = status.st_mode & 07777;
  // open() for reading succeeds on a directory, so the system's error is supplied here, and with
  // its code describe() adds the hint.
  if (S_ISDIR(status.st_mode)) return os_error(EISDIR, error);
  if (!S_ISREG(status.st_mode)) {
    *error = ReadError{"not a regular file", std::nullopt};
    return false;
  }
  if (static_cast<unsigned long long>(status.st_size) > kMaxFileBytes) return too_large(error);
  return read_bounded(fd, text, error);
}

}  // namespace

bool read_text_file(const char* path, std::string* text, ReadError* error, mode_t* mode) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait forever.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return os_error(errno, error);
  mode_t opened_mode = 0;
  const bool read = read_open_file(fd, text, error, &opened_mode);
  ::close(fd);
  if (!read) return false;
  if (!text::is_utf8(*text)) {
    *error = ReadError{"stream did not contain valid UTF-8", std::nullopt};
    return false;
  }
  // Set only after the UTF-8 check, so a failed call leaves the caller's mode untouched, though
  // *text may already hold bytes.
  if (mode != nullptr) *mode = opened_mode;
  return true;
}

std::string path_in_working_directory(std::string_view name) {
  std::error_code error;
  const std::filesystem::path directory = std::filesystem::current_path(error);
  if (error) return std::string(name);
  return (directory / name).native();
}

std::string describe(const ReadError& error, std::string_view path) {
  std::string text = "cannot read " + text::plain_or_quoted(path) + ": " + error.message;
  // The file was looked for in the wrong place, more often than not.
  if (error.os_code) {
    text +=
        " (the files are read from the working directory or from -C DIR; the service reads "
        "/etc/zonekeeper)";
  }
  return text;
}
