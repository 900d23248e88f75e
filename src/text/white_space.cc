#include "text/white_space.h"

#include <cstddef>

#include "text/utf8.h"

namespace text {
namespace {

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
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

}  // namespace text
