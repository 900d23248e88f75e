// Writing JSON: a compact object of string members and, where the peer wants
// a number, literal ones; the shape of every request body the program sends.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace json {

struct ObjectMember {
  std::string_view name;
  std::string_view value;
  bool literal = false;  // the value is JSON already (a number), not a string's text
};

// The members in the order given, with no white space. In names and string
// values the quote, the backslash and control characters are escaped; every
// other byte, non-ASCII UTF-8 included, is written as it is.
std::string write_object(std::span<const ObjectMember> members);
std::string write_object(std::initializer_list<ObjectMember> members);

}  // namespace json
