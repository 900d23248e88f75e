// Texts that the decoder quotes (a message, a string value) are escaped as
// every diagnostic escapes them; a string value is outside text, and cut.
#include "json/messages.h"

#include <charconv>
#include <iterator>

#include "text/quoting.h"

namespace json {
namespace {

struct SyntaxText {
  Syntax error;
  const char* text;
};

constexpr SyntaxText kSyntaxTexts[] = {
    {Syntax::kEofInValue, "EOF while parsing a value"},
    {Syntax::kEofInList, "EOF while parsing a list"},
    {Syntax::kEofInObject, "EOF while parsing an object"},
    {Syntax::kEofInString, "EOF while parsing a string"},
    {Syntax::kExpectedColon, "expected `:`"},
    {Syntax::kExpectedListComma, "expected `,` or `]`"},
    {Syntax::kExpectedObjectComma, "expected `,` or `}`"},
    {Syntax::kExpectedIdent, "expected ident"},
    {Syntax::kExpectedValue, "expected value"},
    {Syntax::kKeyNotString, "key must be a string"},
    {Syntax::kTrailingComma, "trailing comma"},
    {Syntax::kTrailingCharacters, "trailing characters"},
    {Syntax::kInvalidNumber, "invalid number"},
    {Syntax::kNumberOutOfRange, "number out of range"},
    {Syntax::kControlCharacter, "control character (\\u0000-\\u001F) found while parsing a string"},
    {Syntax::kInvalidEscape, "invalid escape"},
    {Syntax::kInvalidCodePoint, "invalid unicode code point"},
    {Syntax::kLoneLeadingSurrogate, "lone leading surrogate in hex escape"},
    {Syntax::kCutSurrogatePair, "unexpected end of hex escape"},
    {Syntax::kRecursionLimit, "recursion limit exceeded"},
};

// message() looks a text up by its error's number.
constexpr bool each_at_its_number() {
  for (size_t i = 0; i < std::size(kSyntaxTexts); ++i) {
    if (static_cast<size_t>(kSyntaxTexts[i].error) != i) return false;
  }
  // A table cut short would pass the loop, so its size is compared too. kSyntaxErrors is counted
  // from kRecursionLimit, which must therefore stay the last enumerator.
  return std::size(kSyntaxTexts) == kSyntaxErrors;
}
// A misplaced, repeated or absent text stops the build, which lets message() index the table
// without a bounds check.
static_assert(each_at_its_number());

// `start` brings the opening backquote with it; only the closing one is added here.
std::string backquoted(std::string_view start, std::string_view name) {
  return std::string(start) + std::string(name) + "`";
}

}  // namespace

const char* message(Syntax error) { return kSyntaxTexts[static_cast<size_t>(error)].text; }

std::string describe(const DecodeError& error) {
  std::string escaped;
  // A string value inside the message was already escaped by found_string(), so its backslashes
  // are escaped a second time here.
  text::append_escaped(&escaped, error.message);
  return "Error(\"" + escaped + "\", line: " + std::to_string(error.line) +
         ", column: " + std::to_string(error.column) + ")";
}

std::string missing_field(std::string_view name) { return backquoted(kMissingFieldStart, name); }

std::string duplicate_field(std::string_view name) {
  return backquoted(kDuplicateFieldStart, name);
}

std::string invalid_length(size_t given, std::string_view record, size_t fields) {
  return std::string(kInvalidLengthStart) + std::to_string(given) + ", expected " +
         want_struct(record) + " with " + std::to_string(fields) + " elements";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return std::string(kInvalidTypeStart) + std::string(found) + ", expected " +
         std::string(expected);
}

std::string found_string(std::string_view text) { return "string " + text::quoted(text); }

// Keeps the literal as it was written. fail_invalid_type() sends integers beyond 64 bits, and -0,
// to found_float() instead.
std::string found_integer(std::string_view literal) {
  return "integer `" + std::string(literal) + "`";
}

// Splits the scientific form into sign, digits and exponent, then places the decimal point by
// hand. `value` must be finite, since an infinity has no exponent to split; read_number() refuses
// literals that overflow to one.
std::string found_float(double value) {
  char buffer[64];
  // Without a precision, to_chars() writes the shortest text that reads back as the same double,
  // at most 24 characters, so the buffer cannot run out.
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view s(buffer, static_cast<size_t>(r.ptr - buffer));
  std::string out = "floating point `";
  // With the sign gone, the first character is a digit and the second, if the number has more
  // digits, is the point erased below.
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
  // from_chars() accepts no '+', so the exponent's sign is skipped here and was read separately
  // above.
  std::from_chars(exponent_text.data() + 1, exponent_text.data() + exponent_text.size(), exponent);
  if (negative_exponent) {
    // 1.5e-04 has digits "15" and exponent 4: three zeros follow "0.", giving 0.00015. A negative
    // exponent is at least 1 here, so the count cannot drop below zero.
    out += "0." + std::string(static_cast<size_t>(exponent - 1), '0') + digits;
  } else if (digits.size() <= static_cast<size_t>(exponent) + 1) {
    // 2e+20 has one digit and needs 21 places before the point, so 20 zeros are added. Zero itself
    // becomes 0.0.
    out += digits + std::string(static_cast<size_t>(exponent) + 1 - digits.size(), '0') + ".0";
  } else {
    // 1.2325e+02 has digits "12325" and its point after the third, giving 123.25.
    size_t point = static_cast<size_t>(exponent) + 1;
    out += digits.substr(0, point) + "." + digits.substr(point);
  }
  return out + "`";
}

std::string want_struct(std::string_view record) { return "struct " + std::string(record); }

}  // namespace json
