#include "key_exposure.h"

#include <sys/stat.h>

#include <cstdlib>

#include "text/quoting.h"

namespace {

// What others may do with the file, or nothing.
std::string_view others_may(mode_t mode) {
  const bool read = (mode & S_IROTH) != 0;
  const bool write = (mode & S_IWOTH) != 0;
  if (read && write) return "read and written";
  if (read) return "read";
  if (write) return "written";
  return {};
}

// The permission bits as chmod(1) takes them, such as "0644".
std::string octal(mode_t mode) {
  std::string digits;
  for (int shift = 9; shift >= 0; shift -= 3)
    digits += static_cast<char>('0' + ((mode >> shift) & 7));
  return digits;
}

// `path` as one word of a shell command: as it is when it holds only bytes
// that no shell takes for anything else, else in single quotes. A path that
// would break the line is shown quoted as JSON instead, a form to read
// rather than to paste.
std::string shell_word(std::string_view path) {
  if (text::plain_or_quoted(path) != path) return text::plain_or_quoted(path);
  if (!path.empty() && path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789/._+,:@%=-_") == std::string_view::npos) {
    return std::string(path);
  }
  std::string word = "'";
  for (char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

bool others_may_reach(const char* path) {
  char* real = ::realpath(path, nullptr);
  if (real == nullptr) return true;
  std::string directory = real;
  std::free(real);
  while (directory != "/") {
    const size_t slash = directory.rfind('/');
    directory.resize(slash == 0 ? 1 : slash);
    struct stat status;
    if (::stat(directory.c_str(), &status) != 0) return true;
    if ((status.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

std::optional<std::string> key_exposure_warning(std::string_view path, mode_t mode,
                                                bool reachable) {
  const std::string_view may = others_may(mode);
  if (may.empty() || !reachable) return std::nullopt;
  return text::plain_or_quoted(path) + " can be " + std::string(may) +
         " by every user of this machine (mode " + octal(mode & 07777) + "): chmod o-rw " +
         shell_word(path);
}
