// The token level of the JSON reader. Positions follow one rule: an error is
// reported at the last byte read when it was found, where a byte the reader
// only looked at counts as read for the errors that name it.
#include "json/reader.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "json/utf8.h"

namespace json {
namespace {

bool is_space(char b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }
bool is_digit(char b) { return b >= '0' && b <= '9'; }

bool at_end(const Cursor& c) { return c.pos >= c.text.size(); }

bool report(Cursor& c, size_t read, std::string message) {
  size_t line = 1, line_start = 0;
  for (size_t i = 0; i < read; ++i) {
    if (c.text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  *c.error = DecodeError{std::move(message), line, read - line_start};
  return false;
}

// Backslash escapes in the manner of a debug print: the quote, the backslash
// and control characters; everything else stays as it is.
std::string escape(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += "\\u{";
          if (b >= 0x10) out += kHex[b >> 4];
          out += kHex[b & 0xF];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  return out;
}

void append_utf8(std::string* out, uint32_t cp) {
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

bool read_hex4(Cursor& c, uint32_t* unit) {
  if (c.text.size() - c.pos < 4) {
    c.pos = c.text.size();
    return fail(c, "EOF while parsing a string");
  }
  *unit = 0;
  for (int i = 0; i < 4; ++i) {
    char h = c.text[c.pos++];
    uint32_t v;
    if (is_digit(h)) {
      v = static_cast<uint32_t>(h - '0');
    } else if (h >= 'a' && h <= 'f') {
      v = static_cast<uint32_t>(h - 'a' + 10);
    } else if (h >= 'A' && h <= 'F') {
      v = static_cast<uint32_t>(h - 'A' + 10);
    } else {
      return fail(c, "invalid escape");
    }
    *unit = (*unit << 4) | v;
  }
  return true;
}

bool expect_byte(Cursor& c, char want) {
  if (at_end(c)) return fail(c, "EOF while parsing a string");
  if (c.text[c.pos++] != want) return fail(c, "unexpected end of hex escape");
  return true;
}

// After "\u". When skipping (out is null) any code unit is accepted.
bool read_unicode_escape(Cursor& c, std::string* out) {
  uint32_t first;
  if (!read_hex4(c, &first)) return false;
  if (out == nullptr) return true;
  if (first >= 0xDC00 && first <= 0xDFFF) return fail(c, "invalid unicode code point");
  if (first < 0xD800 || first > 0xDBFF) {
    append_utf8(out, first);
    return true;
  }
  uint32_t second;
  if (!expect_byte(c, '\\') || !expect_byte(c, 'u') || !read_hex4(c, &second)) return false;
  if (second < 0xDC00 || second > 0xDFFF) {
    return fail(c, "lone leading surrogate in hex escape");
  }
  append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
  return true;
}

// After the backslash.
bool read_escape(Cursor& c, std::string* out) {
  if (at_end(c)) return fail(c, "EOF while parsing a string");
  char e = c.text[c.pos++];
  char decoded;
  switch (e) {
    case '"': decoded = '"'; break;
    case '\\': decoded = '\\'; break;
    case '/': decoded = '/'; break;
    case 'b': decoded = '\b'; break;
    case 'f': decoded = '\f'; break;
    case 'n': decoded = '\n'; break;
    case 'r': decoded = '\r'; break;
    case 't': decoded = '\t'; break;
    case 'u': return read_unicode_escape(c, out);
    default: return fail(c, "invalid escape");
  }
  if (out != nullptr) *out += decoded;
  return true;
}

// Sixteen bytes compared at once, where the machine can (SSE2, NEON).
using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Words2 = uint64_t __attribute__((vector_size(16)));

// The index of the first byte of `marks` (each 0 or 0xFF) that is set, or 16.
int first_marked(Bytes16 marks) {
  Words2 words;
  std::memcpy(&words, &marks, 16);
  for (int half = 0; half < 2; ++half) {
    const uint64_t word = words[half];
    if (word == 0) continue;
    const int zeros = std::endian::native == std::endian::little ? std::countr_zero(word)
                                                                 : std::countl_zero(word);
    return half * 8 + zeros / 8;
  }
  return 16;
}

// The end of the run of plain bytes from `pos` (none of them a quote, a
// backslash or a control character), read sixteen at a time; *high is set
// when the run holds a byte outside ASCII.
size_t plain_run_end(std::string_view text, size_t pos, bool* high) {
  static constexpr Bytes16 kIndex = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* at = begin + pos;
  Bytes16 seen = {};  // the run's bytes or'ed together
  for (; end - at >= 16; at += 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, at, 16);
    const int plain = first_marked((bytes == '"') | (bytes == '\\') | (bytes < 0x20));
    if (plain < 16) {
      seen |= bytes & (kIndex < static_cast<unsigned char>(plain));
      *high |= first_marked(seen >= 0x80) < 16;
      return static_cast<size_t>(at + plain - begin);
    }
    seen |= bytes;
  }
  *high |= first_marked(seen >= 0x80) < 16;
  for (; at < end; ++at) {
    unsigned char b = static_cast<unsigned char>(*at);
    if (b == '"' || b == '\\' || b < 0x20) break;
    *high |= b >= 0x80;
  }
  return static_cast<size_t>(at - begin);
}

// Reads a string whose opening quote is next. With out null, only its
// syntax is checked. Escapes always add well-formed UTF-8, so the text needs
// checking only when it holds raw bytes outside ASCII.
bool scan_string(Cursor& c, std::string* out) {
  const std::string_view text = c.text;
  bool high = false;
  size_t start = ++c.pos;
  for (;;) {
    c.pos = plain_run_end(text, c.pos, &high);
    if (at_end(c)) return fail(c, "EOF while parsing a string");
    if (out != nullptr) out->append(text.substr(start, c.pos - start));
    char b = text[c.pos++];
    if (b == '"') break;
    if (b != '\\')
      return fail(c, "control character (\\u0000-\\u001F) found while parsing a string");
    if (!read_escape(c, out)) return false;
    start = c.pos;
  }
  if (out != nullptr && high && !is_utf8(*out)) return fail(c, "invalid unicode code point");
  return true;
}

void read_digits(Cursor& c) {
  while (!at_end(c) && is_digit(c.text[c.pos])) ++c.pos;
}

// Checks the syntax of a number whose first byte (a digit or '-') is next.
bool scan_number(Cursor& c) {
  if (c.text[c.pos] == '-') ++c.pos;
  if (at_end(c)) return fail(c, "EOF while parsing a value");
  char lead = c.text[c.pos++];
  if (lead == '0') {
    if (!at_end(c) && is_digit(c.text[c.pos])) return fail_at_next(c, "invalid number");
  } else if (is_digit(lead)) {
    read_digits(c);
  } else {
    return fail(c, "invalid number");
  }
  if (!at_end(c) && c.text[c.pos] == '.') {
    size_t fraction = ++c.pos;
    read_digits(c);
    if (c.pos == fraction) {
      return fail_at_next(c, at_end(c) ? "EOF while parsing a value" : "invalid number");
    }
  }
  if (!at_end(c) && (c.text[c.pos] == 'e' || c.text[c.pos] == 'E')) {
    ++c.pos;
    if (!at_end(c) && (c.text[c.pos] == '+' || c.text[c.pos] == '-')) ++c.pos;
    if (at_end(c)) return fail(c, "EOF while parsing a value");
    if (!is_digit(c.text[c.pos++])) return fail(c, "invalid number");
    read_digits(c);
  }
  return true;
}

bool is_integer_literal(std::string_view literal) {
  return literal.find_first_of(".eE") == std::string_view::npos;
}

// Whether an integer literal fits the decoder's 64-bit integers; a negative
// zero does not, it is the floating point -0.0.
bool fits_integer(std::string_view literal) {
  const char* end = literal.data() + literal.size();
  if (literal[0] == '-') {
    int64_t v;
    auto r = std::from_chars(literal.data(), end, v);
    return r.ec == std::errc() && v != 0;
  }
  uint64_t v;
  return std::from_chars(literal.data(), end, v).ec == std::errc();
}

// The shortest decimal text that reads back as `value`, written out in full
// with a decimal point, as in 100000.0 or 0.00015.
std::string float_text(double value) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view s(buffer, static_cast<size_t>(r.ptr - buffer));
  std::string out;
  if (s[0] == '-') {
    out.push_back('-');
    s.remove_prefix(1);
  }
  size_t e = s.find('e');
  std::string digits(s.substr(0, e));
  if (digits.size() > 1) digits.erase(1, 1);  // the decimal point
  std::string_view exponent_text = s.substr(e + 1);
  bool negative_exponent = exponent_text[0] == '-';
  int exponent = 0;
  std::from_chars(exponent_text.data() + 1, exponent_text.data() + exponent_text.size(), exponent);
  if (negative_exponent) {
    out += "0." + std::string(static_cast<size_t>(exponent - 1), '0') + digits;
  } else if (digits.size() <= static_cast<size_t>(exponent) + 1) {
    out += digits + std::string(static_cast<size_t>(exponent) + 1 - digits.size(), '0') + ".0";
  } else {
    size_t point = static_cast<size_t>(exponent) + 1;
    out += digits.substr(0, point) + "." + digits.substr(point);
  }
  return out;
}

bool skip_scalar(Cursor& c, int b) {
  switch (b) {
    case 'n': ++c.pos; return read_literal(c, "ull");
    case 't': ++c.pos; return read_literal(c, "rue");
    case 'f': ++c.pos; return read_literal(c, "alse");
    case '"': return scan_string(c, nullptr);
    default:
      if (b == '-' || is_digit(static_cast<char>(b))) return scan_number(c);
      return fail_at_next(c, "expected value");
  }
}

// Moves past the name and colon of an object member being skipped.
bool skip_member_name(Cursor& c) { return scan_string(c, nullptr) && read_colon(c); }

}  // namespace

std::string describe(const DecodeError& error) {
  return "Error(\"" + escape(error.message) + "\", line: " + std::to_string(error.line) +
         ", column: " + std::to_string(error.column) + ")";
}

bool fail(Cursor& c, std::string message) { return report(c, c.pos, std::move(message)); }

bool fail_at_next(Cursor& c, std::string message) {
  return report(c, at_end(c) ? c.text.size() : c.pos + 1, std::move(message));
}

bool fail(Cursor& c, const char* message) { return fail(c, std::string(message)); }

bool fail_at_next(Cursor& c, const char* message) { return fail_at_next(c, std::string(message)); }

int peek_token(Cursor& c) {
  while (!at_end(c) && is_space(c.text[c.pos])) ++c.pos;
  return at_end(c) ? -1 : static_cast<unsigned char>(c.text[c.pos]);
}

bool read_literal(Cursor& c, std::string_view rest) {
  for (char want : rest) {
    if (at_end(c)) return fail(c, "EOF while parsing a value");
    if (c.text[c.pos++] != want) return fail(c, "expected ident");
  }
  return true;
}

bool read_string(Cursor& c, std::string* out) {
  out->clear();
  return scan_string(c, out);
}

bool read_string_view(Cursor& c, std::string* buffer, std::string_view* view) {
  const size_t start = c.pos + 1;
  bool high = false;
  const size_t end = plain_run_end(c.text, start, &high);
  if (end == c.text.size() || c.text[end] != '"') {
    if (!read_string(c, buffer)) return false;
    *view = *buffer;
    return true;
  }
  c.pos = end + 1;
  *view = c.text.substr(start, end - start);
  if (high && !is_utf8(*view)) return fail(c, "invalid unicode code point");
  return true;
}

bool read_number(Cursor& c, std::string* literal) {
  size_t start = c.pos;
  if (!scan_number(c)) return false;
  literal->assign(c.text.substr(start, c.pos - start));
  if (is_integer_literal(*literal) && fits_integer(*literal)) return true;
  if (std::isinf(std::strtod(literal->c_str(), nullptr))) return fail(c, "number out of range");
  return true;
}

bool skip_value(Cursor& c) {
  // The containers around the cursor, innermost last, by their opening
  // bracket: a string, so that the usual few levels need no allocation.
  std::string open;
  for (;;) {
    int b = peek_token(c);
    if (b == -1) return fail_at_next(c, "EOF while parsing a value");
    bool first = b == '[' || b == '{';
    if (first) {
      ++c.pos;
      open.push_back(static_cast<char>(b));
    } else if (!skip_scalar(c, b)) {
      return false;
    }
    // Close every container that ends here, then stop before the next value.
    for (;;) {
      if (open.empty()) return true;
      const bool object = open.back() == '{';
      Step step = object ? next_member(c, first) : next_element(c, first);
      if (step == Step::kError) return false;
      if (step == Step::kValue) {
        if (object && !skip_member_name(c)) return false;
        break;
      }
      read_closing(c);
      open.pop_back();
      first = false;
    }
  }
}

bool fail_invalid_type(Cursor& c, std::string_view expected) {
  int b = peek_token(c);
  std::string found;
  switch (b) {
    case -1: return fail_at_next(c, "EOF while parsing a value");
    case 'n':
      if (!skip_scalar(c, b)) return false;
      return fail(c, "invalid type: null, expected " + std::string(expected));
    case 't':
    case 'f':
      if (!skip_scalar(c, b)) return false;
      found = b == 't' ? "boolean `true`" : "boolean `false`";
      break;
    case '"': {
      std::string text;
      if (!read_string(c, &text)) return false;
      found = "string \"" + escape(text) + "\"";
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (b != '-' && !is_digit(static_cast<char>(b))) return fail_at_next(c, "expected value");
      std::string literal;
      if (!read_number(c, &literal)) return false;
      if (is_integer_literal(literal) && fits_integer(literal)) {
        found = "integer `" + literal + "`";
      } else {
        found = "floating point `" + float_text(std::strtod(literal.c_str(), nullptr)) + "`";
      }
    }
  }
  return fail(c, "invalid type: " + found + ", expected " + std::string(expected));
}

bool enter(Cursor& c) {
  if (c.depth_left == 0) return fail_at_next(c, "recursion limit exceeded");
  --c.depth_left;
  ++c.pos;
  return true;
}

Step next_element(Cursor& c, bool& first) {
  int b = peek_token(c);
  if (b == ']') return Step::kEnd;
  if (b == -1) return fail_at_next(c, "EOF while parsing a list"), Step::kError;
  if (first) {
    first = false;
    return Step::kValue;
  }
  if (b != ',') return fail_at_next(c, "expected `,` or `]`"), Step::kError;
  ++c.pos;
  b = peek_token(c);
  if (b == ']') return fail_at_next(c, "trailing comma"), Step::kError;
  if (b == -1) return fail_at_next(c, "EOF while parsing a value"), Step::kError;
  return Step::kValue;
}

Step next_member(Cursor& c, bool& first) {
  int b = peek_token(c);
  if (b == '}') return Step::kEnd;
  if (b == -1) return fail_at_next(c, "EOF while parsing an object"), Step::kError;
  if (first) {
    first = false;
  } else {
    if (b != ',') return fail_at_next(c, "expected `,` or `}`"), Step::kError;
    ++c.pos;
    b = peek_token(c);
    if (b == '}') return fail_at_next(c, "trailing comma"), Step::kError;
    if (b == -1) return fail_at_next(c, "EOF while parsing a value"), Step::kError;
  }
  if (b != '"') return fail_at_next(c, "key must be a string"), Step::kError;
  return Step::kValue;
}

bool read_colon(Cursor& c) {
  int b = peek_token(c);
  if (b == ':') {
    ++c.pos;
    return true;
  }
  return fail_at_next(c, b == -1 ? "EOF while parsing an object" : "expected `:`");
}

bool close_array(Cursor& c) {
  int b = peek_token(c);
  if (b == ']') {
    ++c.pos;
    return true;
  }
  if (b == -1) return fail_at_next(c, "EOF while parsing a list");
  if (b == ',') {
    ++c.pos;
    b = peek_token(c);
    if (b == ']') return fail_at_next(c, "trailing comma");
    if (b == -1) return fail_at_next(c, "EOF while parsing a value");
  }
  return fail_at_next(c, "trailing characters");
}

bool finish(Cursor& c) {
  if (peek_token(c) != -1) return fail_at_next(c, "trailing characters");
  return true;
}

}  // namespace json
