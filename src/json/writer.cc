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

std::string write_object(std::initializer_list<ObjectMember> members) {
  std::string out = "{";
  for (const ObjectMember& member : members) {
    if (out.size() > 1) out += ',';
    append_quoted(&out, member.name);
    out += ':';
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
