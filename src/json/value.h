// The generic JSON document: any well-formed JSON text read into a tree of
// values, for answers whose shape is looked at member by member rather than
// decoded into a record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"

namespace json {

struct Member;

struct Value {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  std::string text;             // a string's text, or a number's literal as written
  std::vector<Value> items;     // an array's elements
  std::vector<Member> members;  // an object's members, in order
};

// One member of an object. (Not a std::pair: no pair may hold a type that is
// still incomplete, as Value is inside its own definition.)
struct Member {
  std::string name;
  Value value;
};

// Reads the whole of `text` as one JSON value. On failure *error says what
// and where, and *value is unspecified.
bool parse(std::string_view text, Value* value, DecodeError* error);

// The same, but of a top-level object only the members named `member` are
// kept (all of them when it is empty): the rest is read by the same rules and
// dropped, so that a large answer costs no more memory than its longest
// string.
bool parse_keeping(std::string_view text, std::string_view member, Value* value,
                   DecodeError* error);

// The member `name` of an object, the last one when it is given more than
// once; null when `value` is no object or has no such member.
const Value* find_member(const Value& value, std::string_view name);

}  // namespace json
