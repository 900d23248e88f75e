// Texts of unknown bytes, such as a command-line argument or a path, as a
// message shows them: whatever they hold, the message stays one line of
// UTF-8 text, and a text that needs no quoting can be shown as it is.
#pragma once

#include <string>
#include <string_view>

namespace text {

// `bytes` as a JSON string, but for each byte that begins no well-formed
// UTF-8 sequence, which is written as \xNN (JSON has no escape for a byte).
std::string quoted(std::string_view bytes);

// `bytes` as they are when they are UTF-8 that holds no control character
// (C0, DEL or C1) and does not begin with a quote; else quoted(bytes).
std::string plain_or_quoted(std::string_view bytes);

}  // namespace text
