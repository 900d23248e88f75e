/*
 * Looks digits up in one table whose upper-case half starts at 16.
 */
#include "text/hex.h"

namespace text {

char hex_digit(unsigned value, HexCase letters) {
  static constexpr char kDigits[] = "0123456789abcdef0123456789ABCDEF";
  return kDigits[(letters == HexCase::kUpper ? 16u : 0u) + value];
}

}  // namespace text
