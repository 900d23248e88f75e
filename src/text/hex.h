// Hexadecimal digits, for the escapes that texts are written out with: lower
// case in JSON and in debug prints, upper case in percent-encoding.
#pragma once

namespace text {

enum class HexCase { kLower, kUpper };

// The digit of `value`, which is below 16.
char hex_digit(unsigned value, HexCase letters);

}  // namespace text
