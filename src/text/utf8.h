// UTF-8, as the program checks, writes and reads it: files and JSON strings
// must be well-formed, JSON escapes and single-byte encodings become it, and
// white space is found in it by code point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Whether `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool is_utf8(std::string_view bytes);

// The length of the longest prefix of `bytes` that is well-formed UTF-8: it
// ends before the first byte that does not begin a whole, well-formed
// sequence.
size_t well_formed_prefix(std::string_view bytes);

// Appends the UTF-8 form of `code_point`, which is at most U+10FFFF.
void append_utf8(std::string* out, char32_t code_point);

// The code point that starts at byte `at` of `text`, with its length in
// *length. Meant for well-formed text; in any other it still reads one to
// four bytes and never past the end.
char32_t code_point_at(std::string_view text, size_t at, size_t* length);

// "U+200B": the code point in the form the Unicode standard writes it.
std::string code_point_name(char32_t cp);

}  // namespace text
