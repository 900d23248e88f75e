// Reading a whole file as UTF-8 text, and naming it in a message by its full
// path. Failures come back as a ReadError value whose description is the
// run's fatal stop: one line that names the file and says what to check.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct ReadError {
  std::string message;         // the operating system's text, or our own
  std::optional<int> os_code;  // errno, for errors the operating system reported
};

// The largest file read_text_file() reads.
inline constexpr size_t kMaxFileBytes = size_t{16} << 20;

// Reads the file at `path` whole into *text. Fails when the file cannot be
// opened or read; with the message "not a regular file" when it is no
// regular file (a FIFO, a device, a directory), before anything is read from
// it; with "the file holds more than 16 MiB" when it holds more than
// kMaxFileBytes; and with "stream did not contain valid UTF-8" when its bytes
// are not UTF-8. On success, `mode`, when given, receives the permission bits
// of the file that was read (a symbolic link's target), as they were when it
// was opened.
bool read_text_file(const char* path, std::string* text, ReadError* error, mode_t* mode = nullptr);

// The absolute path of `name` in the working directory (an absolute `name`
// is itself), as getcwd(3) gives the directory; `name` as it is when the
// working directory cannot be found out.
std::string path_in_working_directory(std::string_view name);

// The stop's message for the file at `path`, which could not be read: one
// line, "cannot read <path>: <message>", and, for an error of the operating
// system, where the files are read from. `path` is shown as it is unless it
// holds bytes that would break the line, and then quoted as JSON.
std::string describe(const ReadError& error, std::string_view path);
