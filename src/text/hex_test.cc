/*
 * Runs all sixteen values through hex_digit in both cases and compares the collected strings with
 * the full digit sequences.
 */
#include "text/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HexDigit, GivesEachDigitInEitherCase) {
  std::string lower, upper;
  for (unsigned v = 0; v < 16; ++v) {
    lower += text::hex_digit(v, text::HexCase::kLower);
    upper += text::hex_digit(v, text::HexCase::kUpper);
  }
  EXPECT_EQ(lower, "0123456789abcdef");
  EXPECT_EQ(upper, "0123456789ABCDEF");
}

}  // namespace
