/*
 * Checks, writes and reads UTF-8 directly on byte values, with no state kept between calls.
 * well_formed_prefix() holds the strict rules and is_utf8() rests on it; code_point_at() decodes
 * without checking, so a caller that must reject malformed bytes checks first, as character_at()
 * in quoting.cc does.
 */
#include "text/utf8.h"

#include "text/hex.h"

namespace text {

size_t well_formed_prefix(std::string_view bytes) {
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    // 0xC0 and 0xC1 are left out, since they could begin only overlong forms.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return i;
    }
    // Must come before the reads below, which would otherwise pass the end.
    if (n - i < len) return i;
    unsigned char second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < lo || second > hi) return i;
    for (size_t k = 2; k < len; ++k) {
      unsigned char c = static_cast<unsigned char>(bytes[i + k]);
      if (c < 0x80 || c > 0xBF) return i;
    }
    i += len;
  }
  return i;
}

bool is_utf8(std::string_view bytes) { return well_formed_prefix(bytes) == bytes.size(); }

void append_utf8(std::string* out, char32_t cp) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// at must be below text.size(), as the lead byte is read unconditionally.
char32_t code_point_at(std::string_view text, size_t at, size_t* length) {
  unsigned char b = static_cast<unsigned char>(text[at]);
  size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (n > text.size() - at) n = 1;
  // The mask keeps the lead byte's payload: for E3 80 80, n is 3, 0x3F >> 2 is 0x0F, and 3 shifted
  // twice by six bits gives U+3000.
  char32_t cp = n == 1 ? b : b & (0x3Fu >> (n - 1));
  for (size_t k = 1; k < n; ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  }
  *length = n;
  return cp;
}

std::string code_point_name(char32_t cp) {
  std::string digits;
  // Runs on to four digits, so U+0009 keeps its zeros; larger values get five or six.
  for (; cp != 0 || digits.size() < 4; cp >>= 4) {
    digits.insert(digits.begin(), hex_digit(cp & 0xFu, HexCase::kUpper));
  }
  return "U+" + digits;
}

}  // namespace text
