/*
 * Builds a compact JSON object in one string, member by member, with quotes put around names and
 * string values and escapes made byte by byte.
 */
#include "json/writer.h"

#include "text/hex.h"

namespace json {
namespace {

void append_escaped(std::string* out, std::string_view text) {
  for (char ch : text) {
    unsigned char b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\b': *out += "\\b"; break;
      case '\f': *out += "\\f"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (b < 0x20) {
          *out += "\\u00";
          *out += text::hex_digit(b >> 4, text::HexCase::kLower);
          *out += text::hex_digit(b & 0xF, text::HexCase::kLower);
        } else {
          *out += ch;
        }
    }
  }
}

void append_quoted(std::string* out, std::string_view text) {
  *out += '"';
  append_escaped(out, text);
  *out += '"';
}

}  // namespace

std::string write_object(std::initializer_list<ObjectMember> members) {
  return write_object(std::span<const ObjectMember>(members.begin(), members.size()));
}

std::string write_object(std::span<const ObjectMember> members) {
  std::string out = "{";
  for (const ObjectMember& member : members) {
    if (out.size() > 1) out += ',';
    append_quoted(&out, member.name);
    out += ':';
    // A literal goes in unchecked and unescaped, so the caller must give valid JSON.
    if (member.literal) {
      out += member.value;
    } else {
      append_quoted(&out, member.value);
    }
  }
  out += '}';
  return out;
}

}  // namespace json
