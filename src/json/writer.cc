#include "json/writer.h"

namespace json {
namespace {

void append_quoted(std::string* out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  *out += '"';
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
          *out += kHex[b >> 4];
          *out += kHex[b & 0xF];
        } else {
          *out += ch;
        }
    }
  }
  *out += '"';
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  append_quoted(&out, text);
  return out;
}

std::string write_string_object(std::initializer_list<StringMember> members) {
  std::string out = "{";
  for (const StringMember& member : members) {
    if (out.size() > 1) out += ',';
    append_quoted(&out, member.first);
    out += ':';
    append_quoted(&out, member.second);
  }
  out += '}';
  return out;
}

}  // namespace json
