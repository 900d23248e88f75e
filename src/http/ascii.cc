/*
 * Compares, folds and trims protocol text byte by byte without the C locale, so results do not
 * change with the user's settings.
 */
#include "http/ascii.h"

namespace http {
namespace {

// Form feed and vertical tab are not in the set.
bool is_http_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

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

// The result points into the caller's bytes and must not outlive them; "\t a b \r\n" gives "a b".
std::string_view trim_http_space(std::string_view text) {
  while (!text.empty() && is_http_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_http_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace http
