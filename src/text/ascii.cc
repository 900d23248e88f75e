/*
 * Folds and compares byte by byte without consulting a locale, and trims by returning views into
 * the caller's text, which must outlive them.
 */
#include "text/ascii.h"

namespace text {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii_fold(c);
  return lower;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_fold(a[i]) != ascii_fold(b[i])) return false;
  }
  return true;
}

std::string_view trim_ascii(std::string_view text, std::string_view space) {
  const size_t begin = text.find_first_not_of(space);
  // Empty or nothing but space: an empty view at the end of `text`.
  if (begin == std::string_view::npos) return text.substr(text.size());
  // The last index is inclusive, hence the + 1: ` ab ` gives 2 - 1 + 1 = 2 bytes.
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

std::string_view trim_http_space(std::string_view text) { return trim_ascii(text, " \t\r\n"); }

}  // namespace text
