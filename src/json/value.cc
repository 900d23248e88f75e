/*
 * Reads by recursive descent over one shared cursor: read_value picks a reader by the next byte,
 * and arrays and objects come back to it one level deeper for what they hold. A null Value pointer
 * means read and drop; it is handed down, so nothing beneath a dropped member is stored. A failure
 * goes up as false through each caller.
 */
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
    // The pointer into items stays good during the call, as the nested read grows only the new
    // element's own vectors.
    return read_value(r, value != nullptr ? &value->items.emplace_back() : nullptr, level + 1);
  });
}

bool read_member(Reader& r, Value* object, int level) {
  std::string_view name;
  // The name may lie in the scratch buffer, which reading a dropped value reuses, so it is
  // compared and copied before the value is read.
  if (!read_string_view(r.c, &r.scratch, &name) || !read_colon(r.c)) return false;
  // Level 0 is the outermost value alone: keeping "r", {"r":{"p":2}} still keeps p, whose object
  // is at level 1.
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

bool read_value(Reader& r, Value* value, int level) {
  Cursor& c = r.c;
  const int b = peek_token(c);
  Value::Type type;
  bool read = false;
  std::string* text = value != nullptr ? &value->text : &r.scratch;
  switch (b) {
    case -1: return fail_at_next(c, Syntax::kEofInValue);
    case '[': return read_array(r, value, level);
    case '{': return read_object(r, value, level);
    case '"':
      type = Value::Type::kString;
      read = read_string(c, text);
      break;
    case 'n':
      type = Value::Type::kNull;
      ++c.pos;
      read = read_literal(c, "ull");
      break;
    case 't':
    case 'f':
      type = Value::Type::kBool;
      ++c.pos;
      read = read_literal(c, b == 't' ? "rue" : "alse");
      break;
    default:
      if (b != '-' && (b < '0' || b > '9')) return fail_at_next(c, Syntax::kExpectedValue);
      type = Value::Type::kNumber;
      read = read_number(c, text);
  }
  if (value != nullptr) {
    value->type = type;
    // Compares the first byte of the token, so a string that starts with t does not count: its
    // first byte is the quote.
    value->boolean = b == 't';
  }
  return read;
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
  // Backwards, so that of {"s":1,"s":2} the 2 is found first.
  for (auto it = value.members.rbegin(); it != value.members.rend(); ++it) {
    if (it->name == name) return &it->value;
  }
  return nullptr;
}

}  // namespace json
