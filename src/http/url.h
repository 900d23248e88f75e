// URL text as requests need it: checking that a text is an absolute URL
// before it is used, and escaping outside data into one path segment so that
// it cannot change what the path does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http {

// None when `url` parses as an absolute URL; otherwise the parse error's name.
std::optional<std::string> url_parse_error(const std::string& url);

// `text` as one path segment: C0 controls, space, the bytes " # % / < > ?
// backslash ` { } and every byte from 0x7F up are percent-encoded. The caller must keep
// "." and "..", which stay dot segments however they are written, out of a
// path.
std::string percent_encode_segment(std::string_view text);

}  // namespace http
