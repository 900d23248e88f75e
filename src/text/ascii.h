// The ASCII text rules that protocol fields and DNS names follow: case
// folding of names, and trimming white space off a field's ends. Each
// protocol says which bytes count as white space, so the trim takes them as
// an argument; HTTP's, the common case, has a function of its own. Non-ASCII
// bytes are left as they are.
#pragma once

#include <string>
#include <string_view>

namespace text {

// `c` with A-Z turned into a-z.
inline char ascii_fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with A-Z turned into a-z.
std::string ascii_lower(std::string_view text);

// Whether `a` and `b` are equal when A-Z and a-z count as the same.
bool equals_ignoring_case(std::string_view a, std::string_view b);

// `text` without the bytes of `space` at its ends.
std::string_view trim_ascii(std::string_view text, std::string_view space);

// `text` without spaces, tabs, carriage returns and line feeds at its ends:
// the white space around a field value, and the line end of a header line.
std::string_view trim_http_space(std::string_view text);

}  // namespace text
