#include "key_exposure.h"

#include <sys/stat.h>

#include <string_view>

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

}  // namespace

std::optional<std::string> key_exposure_warning(mode_t mode) {
  const std::string_view may = others_may(mode);
  if (may.empty()) return std::nullopt;
  return "api-key.json can be " + std::string(may) + " by every user of this machine (mode " +
         octal(mode & 07777) + "): chmod o-rw api-key.json";
}
