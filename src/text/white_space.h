// White space as Unicode's White_Space property has it, around texts that
// come from outside: echo replies and the interface identifier that must
// match their end.
#pragma once

#include <string_view>

namespace text {

// `text` (UTF-8) without the Unicode White_Space characters at its ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace text
