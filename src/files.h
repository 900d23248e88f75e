// Reading a whole file as UTF-8 text. Failures come back as a ReadError value
// whose description is what the run's fatal stop shows.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

struct ReadError {
  std::string kind;            // "NotFound", "PermissionDenied", "InvalidData", ...
  std::string message;         // the operating system's text, or our own
  std::optional<int> os_code;  // errno, for errors the operating system reported
};

// The largest file read_text_file() reads.
inline constexpr size_t kMaxFileBytes = size_t{16} << 20;

// Reads the file at `path` whole into *text. Fails when the file cannot be
// opened or read; with kind "InvalidInput" when it is no regular file (a
// FIFO, a device, a directory), before anything is read from it; with kind
// "FileTooLarge" when it holds more than kMaxFileBytes; and with kind
// "InvalidData" and the message "stream did not contain valid UTF-8" when its
// bytes are not UTF-8. On success, `mode`, when given, receives the
// permission bits of the file that was read (a symbolic link's target), as
// they were when it was opened.
bool read_text_file(const char* path, std::string* text, ReadError* error, mode_t* mode = nullptr);

// The error over several lines, one field a line: kind, message and, for an
// operating-system error, its number. Names no file.
std::string describe(const ReadError& error);
