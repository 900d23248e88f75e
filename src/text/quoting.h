// Outside text (a reply, a header, an argument, a name from a file or from
// the provider) as a diagnostic shows it: whatever it holds, the message
// stays one short line of UTF-8 that a terminal shows as it is written. Every
// diagnostic quotes through here, so the rules are kept in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// The most bytes of one outside text that a diagnostic quotes.
inline constexpr size_t kQuotedBytes = 200;

// Appends `bytes` escaped as in a JSON string: the quote and the backslash,
// control characters (C0, DEL and C1), format characters (Unicode category
// Cf: bidirectional overrides, zero-width spaces, ...) and the line and
// paragraph separators as \uXXXX or a short escape such as \n, code points
// beyond U+FFFF as a surrogate pair. Each byte that begins no well-formed
// UTF-8 sequence is written as \xNN, for which JSON has no escape. Nothing is
// cut.
void append_escaped(std::string* out, std::string_view bytes);

// `bytes` escaped as above between double quotes. When they are longer than
// `limit` bytes, only the whole characters within the first `limit` are
// quoted, and "..." follows the closing quote.
std::string quoted(std::string_view bytes, size_t limit = kQuotedBytes);

// `bytes` as they are when they are UTF-8 that holds nothing append_escaped()
// escapes, does not begin with a quote and is at most `plain_limit` bytes
// long; else quoted(bytes). A path of ours is shown whole; a URL that an
// answer gave is given a limit, since its sender chose its length.
std::string plain_or_quoted(std::string_view bytes, size_t plain_limit = SIZE_MAX);

}  // namespace text
