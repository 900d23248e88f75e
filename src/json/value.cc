#include "json/value.h"

namespace json {
namespace {

bool read_value(Cursor& c, Value* value);

bool read_array(Cursor& c, Value* value) {
  value->type = Value::Type::kArray;
  return read_container(c, next_element, [&] { return read_value(c, &value->items.emplace_back()); });
}

bool read_object(Cursor& c, Value* value) {
  value->type = Value::Type::kObject;
  return read_container(c, next_member, [&] {
    auto& member = value->members.emplace_back();
    return read_string(c, &member.name) && read_colon(c) && read_value(c, &member.value);
  });
}

bool read_value(Cursor& c, Value* value) {
  switch (peek_token(c)) {
    case -1: return fail_at_next(c, "EOF while parsing a value");
    case '[': return read_array(c, value);
    case '{': return read_object(c, value);
    case '"':
      value->type = Value::Type::kString;
      return read_string(c, &value->text);
    case 'n': ++c.pos; return read_literal(c, "ull");
    case 't':
    case 'f':
      value->type = Value::Type::kBool;
      value->boolean = c.text[c.pos++] == 't';
      return read_literal(c, value->boolean ? "rue" : "alse");
    default:
      char b = c.text[c.pos];
      if (b != '-' && (b < '0' || b > '9')) return fail_at_next(c, "expected value");
      value->type = Value::Type::kNumber;
      return read_number(c, &value->text);
  }
}

}  // namespace

bool parse(std::string_view text, Value* value, DecodeError* error) {
  Cursor c{text, 0, kMaxDepth, error};
  *value = Value{};
  return read_value(c, value) && finish(c);
}

const Value* find_member(const Value& value, std::string_view name) {
  if (value.type != Value::Type::kObject) return nullptr;
  for (auto it = value.members.rbegin(); it != value.members.rend(); ++it) {
    if (it->name == name) return &it->value;
  }
  return nullptr;
}

}  // namespace json
