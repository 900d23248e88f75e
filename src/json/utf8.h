// UTF-8 well-formedness, shared by the JSON reader (kept strings and member
// names) and the file loader (whole files).
#pragma once

#include <string_view>

namespace json {

// Whether `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool is_utf8(std::string_view bytes);

}  // namespace json
