// Turns a body into text the way the WHATWG Encoding Standard's decode does:
// a byte-order mark wins and is dropped, otherwise the charset parameter of
// the Content-Type names the encoding, UTF-8 when there is none or it names
// no encoding the standard knows. Malformed input becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace http {

// The body decoded to UTF-8 text.
std::string decode_text(std::string_view body, std::string_view content_type);

}  // namespace http
