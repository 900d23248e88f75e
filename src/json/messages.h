// Every message that the JSON decoders report, and the one line that shows a
// problem with its position. Users read and compare these texts (a run
// prints them as they are), so each is written here once and nowhere else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace json {

// A problem found while decoding: what it is and where it was found.
struct DecodeError {
  std::string message;
  size_t line = 0;
  size_t column = 0;
};

// The error on one line: Error("<message>", line: L, column: C), with a
// backslash before each double quote and backslash of the message, and
// whatever else a diagnostic escapes escaped too.
std::string describe(const DecodeError& error);

// ---- Syntax errors: each has one fixed text, which message() gives. ----

enum class Syntax {
  kEofInValue,  // the text ends where a value must begin, or inside true, false or null
  kEofInList,
  kEofInObject,
  kEofInString,
  kExpectedColon,
  kExpectedListComma,    // expected `,` or `]`
  kExpectedObjectComma,  // expected `,` or `}`
  kExpectedIdent,        // a misspelt true, false or null
  kExpectedValue,
  kKeyNotString,
  kTrailingComma,
  kTrailingCharacters,
  kInvalidNumber,  // malformed anywhere, the end of the text included ("-", "1.", "1e+")
  kNumberOutOfRange,
  kControlCharacter,
  kInvalidEscape,
  kInvalidCodePoint,
  kLoneLeadingSurrogate,
  kCutSurrogatePair,  // a leading surrogate's escape not followed by another
  kRecursionLimit,
};
inline constexpr int kSyntaxErrors = static_cast<int>(Syntax::kRecursionLimit) + 1;

const char* message(Syntax error);

// ---- The record rules' errors: each begins so, and names what it is about. ----

inline constexpr std::string_view kMissingFieldStart = "missing field `";
inline constexpr std::string_view kDuplicateFieldStart = "duplicate field `";
inline constexpr std::string_view kInvalidTypeStart = "invalid type: ";
inline constexpr std::string_view kInvalidLengthStart = "invalid length ";

inline constexpr std::string_view kRecordMessageStarts[] = {
    kMissingFieldStart, kDuplicateFieldStart, kInvalidTypeStart, kInvalidLengthStart};

std::string missing_field(std::string_view name);    // missing field `<name>`
std::string duplicate_field(std::string_view name);  // duplicate field `<name>`

// invalid length <given>, expected struct <record> with <fields> elements
std::string invalid_length(size_t given, std::string_view record, size_t fields);

// invalid type: <found>, expected <expected>
std::string invalid_type(std::string_view found, std::string_view expected);

// What an "invalid type" error found: a value of each kind, named so.
inline constexpr std::string_view kFoundNull = "null";
inline constexpr std::string_view kFoundTrue = "boolean `true`";
inline constexpr std::string_view kFoundFalse = "boolean `false`";
inline constexpr std::string_view kFoundSequence = "sequence";
inline constexpr std::string_view kFoundMap = "map";
std::string found_string(std::string_view text);      // string "<text>", quoted and cut
std::string found_integer(std::string_view literal);  // integer `<literal>`
// floating point `<value>`: the shortest decimal text that reads back as
// `value`, written out in full with a decimal point (100000.0, 0.00015).
std::string found_float(double value);

// And what it expected in its place.
inline constexpr std::string_view kWantString = "a string";
inline constexpr std::string_view kWantBool = "a boolean";
inline constexpr std::string_view kWantSequence = "a sequence";
inline constexpr std::string_view kWantCount = "a non-negative integer";
inline constexpr std::string_view kWantVariantName = "variant identifier";
inline constexpr std::string_view kWantUnit = "unit";  // the null of a variant's object form
std::string want_struct(std::string_view record);      // struct <record>

}  // namespace json
