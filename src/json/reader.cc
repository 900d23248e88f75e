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

#include "text/utf8.h"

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

bool read_hex4(Cursor& c, uint32_t* unit) {
  if (c.text.size() - c.pos < 4) {
    c.pos = c.text.size();
    return fail(c, Syntax::kEofInString);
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
      return fail(c, Syntax::kInvalidEscape);
    }
    *unit = (*unit << 4) | v;
  }
  return true;
}

bool expect_byte(Cursor& c, char want) {
  if (at_end(c)) return fail(c, Syntax::kEofInString);
  if (c.text[c.pos++] != want) return fail(c, Syntax::kCutSurrogatePair);
  return true;
}

// After "\u". When skipping (out is null) any code unit is accepted.
bool read_unicode_escape(Cursor& c, std::string* out) {
  uint32_t first;
  if (!read_hex4(c, &first)) return false;
  if (out == nullptr) return true;
  if (first >= 0xDC00 && first <= 0xDFFF) return fail(c, Syntax::kInvalidCodePoint);
  if (first < 0xD800 || first > 0xDBFF) {
    text::append_utf8(out, first);
    return true;
  }
  uint32_t second;
  if (!expect_byte(c, '\\') || !expect_byte(c, 'u') || !read_hex4(c, &second)) return false;
  if (second < 0xDC00 || second > 0xDFFF) {
    return fail(c, Syntax::kLoneLeadingSurrogate);
  }
  text::append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
  return true;
}

// After the backslash.
bool read_escape(Cursor& c, std::string* out) {
  if (at_end(c)) return fail(c, Syntax::kEofInString);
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
    default: return fail(c, Syntax::kInvalidEscape);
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
    if (at_end(c)) return fail(c, Syntax::kEofInString);
    if (out != nullptr) out->append(text.substr(start, c.pos - start));
    char b = text[c.pos++];
    if (b == '"') break;
    if (b != '\\') return fail(c, Syntax::kControlCharacter);
    if (!read_escape(c, out)) return false;
    start = c.pos;
  }
  if (out != nullptr && high && !text::is_utf8(*out)) return fail(c, Syntax::kInvalidCodePoint);
  return true;
}

bool next_is_digit(const Cursor& c) { return !at_end(c) && is_digit(c.text[c.pos]); }

// Whether the next byte is one of `bytes`.
bool next_is(const Cursor& c, std::string_view bytes) {
  return !at_end(c) && bytes.find(c.text[c.pos]) != std::string_view::npos;
}

// Reads a run of digits; false when there is none.
bool read_digits(Cursor& c) {
  const size_t start = c.pos;
  while (next_is_digit(c)) ++c.pos;
  return c.pos > start;
}

// Checks the syntax of a number whose first byte (a digit or '-') is next.
// A malformed one is reported at the byte that shows it, which is the end
// when the text stops inside the number.
bool scan_number(Cursor& c) {
  if (c.text[c.pos] == '-') ++c.pos;
  if (!next_is_digit(c)) return fail_at_next(c, Syntax::kInvalidNumber);
  if (c.text[c.pos++] != '0') {
    read_digits(c);
  } else if (next_is_digit(c)) {
    return fail_at_next(c, Syntax::kInvalidNumber);
  }
  if (next_is(c, ".")) {
    ++c.pos;
    if (!read_digits(c)) return fail_at_next(c, Syntax::kInvalidNumber);
  }
  if (next_is(c, "eE")) {
    ++c.pos;
    if (next_is(c, "+-")) ++c.pos;
    if (!read_digits(c)) return fail_at_next(c, Syntax::kInvalidNumber);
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

bool skip_scalar(Cursor& c, int b) {
  switch (b) {
    case 'n': ++c.pos; return read_literal(c, "ull");
    case 't': ++c.pos; return read_literal(c, "rue");
    case 'f': ++c.pos; return read_literal(c, "alse");
    case '"': return scan_string(c, nullptr);
    default:
      if (b == '-' || is_digit(static_cast<char>(b))) return scan_number(c);
      return fail_at_next(c, Syntax::kExpectedValue);
  }
}

// Reads the comma that is next and the white space after it, which must
// lead to another element or member, not to the closing `close`.
bool read_comma(Cursor& c, int close) {
  ++c.pos;
  const int b = peek_token(c);
  if (b == close) return fail_at_next(c, Syntax::kTrailingComma);
  if (b == -1) return fail_at_next(c, Syntax::kEofInValue);
  return true;
}

// What next_element() and next_member() share: finding the closing `close`,
// the end of the text, or the comma before every item but the first.
Step next_item(Cursor& c, bool& first, char close, Syntax eof, Syntax no_comma) {
  const int b = peek_token(c);
  if (b == close) return Step::kEnd;
  if (b == -1) return fail_at_next(c, eof), Step::kError;
  if (first) {
    first = false;
    return Step::kValue;
  }
  if (b != ',') return fail_at_next(c, no_comma), Step::kError;
  return read_comma(c, close) ? Step::kValue : Step::kError;
}

// Moves past the name and colon of an object member being skipped.
bool skip_member_name(Cursor& c) { return scan_string(c, nullptr) && read_colon(c); }

}  // namespace

bool fail(Cursor& c, std::string message) { return report(c, c.pos, std::move(message)); }

bool fail_at_next(Cursor& c, std::string message) {
  return report(c, at_end(c) ? c.text.size() : c.pos + 1, std::move(message));
}

bool fail(Cursor& c, Syntax error) { return fail(c, std::string(message(error))); }

bool fail_at_next(Cursor& c, Syntax error) { return fail_at_next(c, std::string(message(error))); }

int peek_token(Cursor& c) {
  while (!at_end(c) && is_space(c.text[c.pos])) ++c.pos;
  return at_end(c) ? -1 : static_cast<unsigned char>(c.text[c.pos]);
}

bool read_literal(Cursor& c, std::string_view rest) {
  for (char want : rest) {
    if (at_end(c)) return fail(c, Syntax::kEofInValue);
    if (c.text[c.pos++] != want) return fail(c, Syntax::kExpectedIdent);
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
  if (high && !text::is_utf8(*view)) return fail(c, Syntax::kInvalidCodePoint);
  return true;
}

bool read_number(Cursor& c, std::string* literal) {
  size_t start = c.pos;
  if (!scan_number(c)) return false;
  literal->assign(c.text.substr(start, c.pos - start));
  if (is_integer_literal(*literal) && fits_integer(*literal)) return true;
  if (std::isinf(std::strtod(literal->c_str(), nullptr))) return fail(c, Syntax::kNumberOutOfRange);
  return true;
}

bool skip_value(Cursor& c) {
  // The containers around the cursor, innermost last, by their opening
  // bracket: a string, so that the usual few levels need no allocation.
  std::string open;
  for (;;) {
    int b = peek_token(c);
    if (b == -1) return fail_at_next(c, Syntax::kEofInValue);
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
    case -1: return fail_at_next(c, Syntax::kEofInValue);
    case 'n':
    case 't':
    case 'f':
      if (!skip_scalar(c, b)) return false;
      found = b == 'n' ? kFoundNull : b == 't' ? kFoundTrue : kFoundFalse;
      break;
    case '"': {
      std::string text;
      if (!read_string(c, &text)) return false;
      found = found_string(text);
      break;
    }
    case '[': found = kFoundSequence; break;
    case '{': found = kFoundMap; break;
    default: {
      if (b != '-' && !is_digit(static_cast<char>(b)))
        return fail_at_next(c, Syntax::kExpectedValue);
      std::string literal;
      if (!read_number(c, &literal)) return false;
      found = is_integer_literal(literal) && fits_integer(literal)
                  ? found_integer(literal)
                  : found_float(std::strtod(literal.c_str(), nullptr));
    }
  }
  return fail(c, invalid_type(found, expected));
}

bool enter(Cursor& c) {
  if (c.depth_left == 0) return fail_at_next(c, Syntax::kRecursionLimit);
  --c.depth_left;
  ++c.pos;
  return true;
}

Step next_element(Cursor& c, bool& first) {
  return next_item(c, first, ']', Syntax::kEofInList, Syntax::kExpectedListComma);
}

Step next_member(Cursor& c, bool& first) {
  const Step step = next_item(c, first, '}', Syntax::kEofInObject, Syntax::kExpectedObjectComma);
  if (step == Step::kValue && peek_token(c) != '"') {
    return fail_at_next(c, Syntax::kKeyNotString), Step::kError;
  }
  return step;
}

bool read_colon(Cursor& c) {
  int b = peek_token(c);
  if (b == ':') {
    ++c.pos;
    return true;
  }
  return fail_at_next(c, b == -1 ? Syntax::kEofInObject : Syntax::kExpectedColon);
}

bool close_array(Cursor& c) {
  int b = peek_token(c);
  if (b == ']') {
    ++c.pos;
    return true;
  }
  if (b == -1) return fail_at_next(c, Syntax::kEofInList);
  if (b == ',' && !read_comma(c, ']')) return false;
  return fail_at_next(c, Syntax::kTrailingCharacters);
}

bool finish(Cursor& c) {
  if (peek_token(c) != -1) return fail_at_next(c, Syntax::kTrailingCharacters);
  return true;
}

}  // namespace json
