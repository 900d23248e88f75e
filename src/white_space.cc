#include "white_space.h"

#include <cstddef>
#include <cstdint>

namespace {

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The code point that starts at `i` of UTF-8 text, and its length.
uint32_t code_point_at(std::string_view text, size_t i, size_t* length) {
  unsigned char b = static_cast<unsigned char>(text[i]);
  size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (n > text.size() - i) n = 1;
  uint32_t cp = n == 1 ? b : b & (0x3Fu >> (n - 1));
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  *length = n;
  return cp;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0, end = 0, i = 0;
  bool seen_other = false;
  while (i < text.size()) {
    size_t length;
    bool space = is_white_space(code_point_at(text, i, &length));
    if (!space && !seen_other) {
      begin = i;
      seen_other = true;
    }
    if (!space) end = i + length;
    i += length;
  }
  return seen_other ? text.substr(begin, end - begin) : std::string_view();
}
