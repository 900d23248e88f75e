#include "text/quoting.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>

#include "text/hex.h"
#include "text/utf8.h"

namespace text {
namespace {

void append_hex_byte(std::string* out, unsigned value) {
  *out += hex_digit(value >> 4, HexCase::kLower);
  *out += hex_digit(value & 0xFu, HexCase::kLower);
}

void append_u_escape(std::string* out, char32_t unit) {
  *out += "\\u";
  append_hex_byte(out, static_cast<unsigned>(unit >> 8));
  append_hex_byte(out, static_cast<unsigned>(unit & 0xFFu));
}

// Whether a terminal could show `cp` as anything but one visible character
// of this line: it moves the cursor, breaks the line, reorders or hides
// text.
bool needs_escape(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  const int8_t type = u_charType(static_cast<UChar32>(cp));
  return type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

void append_code_point(std::string* out, std::string_view character, char32_t cp) {
  switch (cp) {
    case '"': *out += "\\\""; return;
    case '\\': *out += "\\\\"; return;
    case '\b': *out += "\\b"; return;
    case '\f': *out += "\\f"; return;
    case '\n': *out += "\\n"; return;
    case '\r': *out += "\\r"; return;
    case '\t': *out += "\\t"; return;
    default: break;
  }
  if (!needs_escape(cp)) {
    *out += character;
  } else if (cp < 0x10000) {
    append_u_escape(out, cp);
  } else {
    append_u_escape(out, 0xD800 + ((cp - 0x10000) >> 10));
    append_u_escape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
  }
}

// The length of the character at the start of `bytes`, with its code point
// in *cp; 0 when the first byte begins no well-formed one.
size_t character_at(std::string_view bytes, char32_t* cp) {
  if (well_formed_prefix(bytes.substr(0, 4)) == 0) return 0;
  size_t length = 0;
  *cp = code_point_at(bytes, 0, &length);
  return length;
}

// The length of the longest prefix of `bytes`, at most `limit` bytes, that
// splits no well-formed character.
size_t whole_characters(std::string_view bytes, size_t limit) {
  size_t at = 0;
  while (at < bytes.size()) {
    char32_t cp = 0;
    const size_t length = std::max<size_t>(character_at(bytes.substr(at), &cp), 1);
    if (at + length > limit) break;
    at += length;
  }
  return at;
}

}  // namespace

void append_escaped(std::string* out, std::string_view bytes) {
  while (!bytes.empty()) {
    char32_t cp = 0;
    const size_t length = character_at(bytes, &cp);
    if (length == 0) {
      *out += "\\x";
      append_hex_byte(out, static_cast<unsigned char>(bytes.front()));
      bytes.remove_prefix(1);
    } else {
      append_code_point(out, bytes.substr(0, length), cp);
      bytes.remove_prefix(length);
    }
  }
}

std::string quoted(std::string_view bytes, size_t limit) {
  const bool cut = bytes.size() > limit;
  if (cut) bytes = bytes.substr(0, whole_characters(bytes, limit));
  std::string out = "\"";
  append_escaped(&out, bytes);
  out += '"';
  if (cut) out += "...";
  return out;
}

std::string plain_or_quoted(std::string_view bytes, size_t plain_limit) {
  if (bytes.starts_with('"') || bytes.size() > plain_limit) return quoted(bytes);
  for (std::string_view rest = bytes; !rest.empty();) {
    char32_t cp = 0;
    const size_t length = character_at(rest, &cp);
    if (length == 0 || needs_escape(cp)) return quoted(bytes);
    rest.remove_prefix(length);
  }
  return std::string(bytes);
}

}  // namespace text
