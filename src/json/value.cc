#include "json/value.h"

namespace json {
namespace {

// Reads values into a tree, or, for the parts nobody keeps, only by the same
// rules: their strings and numbers go to a scratch buffer and are dropped.
struct Reader {
  Cursor c;
  std::string_view kept_member;  // of a top-level object; empty: all are kept
  std::string scratch;
};

bool read_value(Reader& r, Value* value, int level = 0);

bool read_array(Reader& r, Value* value, int level) {
  if (value != nullptr) value->type = Value::Type::kArray;
  return read_container(r.c, next_element, [&] {
    return read_value(r, value != nullptr ? &value->items.emplace_back() : nullptr, level + 1);
  });
}

bool read_member(Reader& r, Value* object, int level) {
  std::string_view name;
  if (!read_string_view(r.c, &r.scratch, &name) || !read_colon(r.c)) return false;
  const bool keep =
      object != nullptr && (level > 0 || r.kept_member.empty() || name == r.kept_member);
  if (!keep) return read_value(r, nullptr, level + 1);
  auto& member = object->members.emplace_back();
  member.name = name;
  return read_value(r, &member.value, level + 1);
}

bool read_object(Reader& r, Value* value, int level) {
  if (value != nullptr) value->type = Value::Type::kObject;
  return read_container(r.c, next_member, [&] { return read_member(r, value, level); });
}

// A scalar that nobody keeps.
bool drop_scalar(Reader& r, int b) {
  Cursor& c = r.c;
  switch (b) {
    case '"': {
      std::string_view ignored;
      return read_string_view(c, &r.scratch, &ignored);
    }
    case 'n': ++c.pos; return read_literal(c, "ull");
    case 't': ++c.pos; return read_literal(c, "rue");
    case 'f': ++c.pos; return read_literal(c, "alse");
    default:
      if (b != '-' && (b < '0' || b > '9')) return fail_at_next(c, "expected value");
      return read_number(c, &r.scratch);
  }
}

bool read_value(Reader& r, Value* value, int level) {
  Cursor& c = r.c;
  const int b = peek_token(c);
  switch (b) {
    case -1: return fail_at_next(c, "EOF while parsing a value");
    case '[': return read_array(r, value, level);
    case '{': return read_object(r, value, level);
  }
  if (value == nullptr) return drop_scalar(r, b);
  switch (b) {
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
      if (b != '-' && (b < '0' || b > '9')) return fail_at_next(c, "expected value");
      value->type = Value::Type::kNumber;
      return read_number(c, &value->text);
  }
}

}  // namespace

bool parse(std::string_view text, Value* value, DecodeError* error) {
  return parse_keeping(text, {}, value, error);
}

bool parse_keeping(std::string_view text, std::string_view member, Value* value,
                   DecodeError* error) {
  Reader r{{text, 0, kMaxDepth, error}, member, {}};
  *value = Value{};
  return read_value(r, value) && finish(r.c);
}

const Value* find_member(const Value& value, std::string_view name) {
  if (value.type != Value::Type::kObject) return nullptr;
  for (auto it = value.members.rbegin(); it != value.members.rend(); ++it) {
    if (it->name == name) return &it->value;
  }
  return nullptr;
}

}  // namespace json
