// The ASCII text rules that protocol fields follow: case folding of names
// and the white space that HTTP allows around field values. Non-ASCII bytes
// are left as they are.
#pragma once

#include <string>
#include <string_view>

namespace http {

// `c` with A-Z turned into a-z.
inline char ascii_fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with A-Z turned into a-z.
std::string ascii_lower(std::string_view text);

// Whether `a` and `b` are equal when A-Z and a-z count as the same.
bool equals_ignoring_case(std::string_view a, std::string_view b);

// `text` without spaces, tabs, carriage returns and line feeds at its ends.
std::string_view trim_http_space(std::string_view text);

}  // namespace http
