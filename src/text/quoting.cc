#include "text/quoting.h"

#include "json/writer.h"
#include "text/hex.h"
#include "text/utf8.h"

namespace text {

std::string quoted(std::string_view bytes) {
  std::string out = "\"";
  for (;;) {
    const size_t valid = well_formed_prefix(bytes);
    json::append_escaped(&out, bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    const unsigned char b = static_cast<unsigned char>(bytes.front());
    out += "\\x";
    out += hex_digit(b >> 4, HexCase::kLower);
    out += hex_digit(b & 0xF, HexCase::kLower);
    bytes.remove_prefix(1);
  }
  return out + '"';
}

std::string plain_or_quoted(std::string_view bytes) {
  if (!is_utf8(bytes) || bytes.starts_with('"')) return quoted(bytes);
  for (size_t at = 0; at < bytes.size();) {
    size_t length = 0;
    const char32_t c = code_point_at(bytes, at, &length);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return quoted(bytes);
    at += length;
  }
  return std::string(bytes);
}

}  // namespace text
