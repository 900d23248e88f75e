// Writing JSON: a compact object whose members are all strings, the shape of
// every request body the program sends.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace json {

using StringMember = std::pair<std::string_view, std::string_view>;

// The members in the order given, with no white space. The quote, the
// backslash and control characters are escaped; every other byte, non-ASCII
// UTF-8 included, is written as it is.
std::string write_string_object(std::initializer_list<StringMember> members);

// `text` as a JSON string, quotes included, escaped as above.
std::string quote(std::string_view text);

}  // namespace json
