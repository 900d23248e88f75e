/*
 * Checks what the JSON decoders promise and aborts the process through fail() when a promise is
 * broken. parse_checked runs json::parse twice on a text and compares the outcomes, check_decode
 * examines the error a decoder left, and check_against_parse holds a record decoder's verdict
 * against json::parse. A caller of check_decode must start its error from sentinel(), because a
 * successful decode is recognised by the error being unchanged.
 */
#include "checks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/utf8.h"

namespace fuzz {
namespace {

using json::Syntax;

// What json::parse may reject while the record decoder, skipping the same
// value, accepts it.
constexpr Syntax kSkipOnly[] = {Syntax::kRecursionLimit, Syntax::kInvalidCodePoint,
                                Syntax::kNumberOutOfRange, Syntax::kLoneLeadingSurrogate,
                                Syntax::kCutSurrogatePair};

// The errors of a text that ends too soon; they stand at its end.
constexpr Syntax kEndOfText[] = {Syntax::kEofInValue, Syntax::kEofInList, Syntax::kEofInObject,
                                 Syntax::kEofInString};

// Never at white space: the byte that they name is another.
constexpr Syntax kNeverAtSpace[] = {Syntax::kTrailingCharacters, Syntax::kKeyNotString,
                                    Syntax::kExpectedColon, Syntax::kExpectedListComma,
                                    Syntax::kExpectedObjectComma};

// Errors are told apart by their message text, so two kinds with the same wording would count as
// one here.
bool is(std::string_view message, Syntax error) { return message == json::message(error); }

template <size_t N>
bool is_one_of(std::string_view message, const Syntax (&errors)[N]) {
  for (Syntax error : errors) {
    if (is(message, error)) return true;
  }
  return false;
}

bool is_syntax_message(std::string_view message) {
  // Relies on the Syntax values running from 0 to kSyntaxErrors - 1 without gaps.
  for (int i = 0; i < json::kSyntaxErrors; ++i) {
    if (is(message, static_cast<Syntax>(i))) return true;
  }
  return false;
}

// Only the start is compared, as the rest of such a message may vary.
bool is_record_message(std::string_view message) {
  for (std::string_view prefix : json::kRecordMessageStarts) {
    if (message.starts_with(prefix)) return true;
  }
  return false;
}

// Deep equality. Numbers compare by their literal, so 1.0 and 1.00 differ, and members compare in
// order. The sizes are compared first, which keeps the indexing into b within range.
bool same(const json::Value& a, const json::Value& b) {
  if (a.type != b.type || a.boolean != b.boolean || a.text != b.text ||
      a.items.size() != b.items.size() || a.members.size() != b.members.size()) {
    return false;
  }
  for (size_t i = 0; i < a.items.size(); ++i) {
    if (!same(a.items[i], b.items[i])) return false;
  }
  for (size_t i = 0; i < a.members.size(); ++i) {
    if (a.members[i].name != b.members[i].name || !same(a.members[i].value, b.members[i].value))
      return false;
  }
  return true;
}

// `levels` counts the arrays and objects around `value`.
void check_tree(const json::Value& value, int levels) {
  using Type = json::Value::Type;
  bool container = value.type == Type::kArray || value.type == Type::kObject;
  // The outermost value has level 0, so at most kMaxDepth containers may nest. In [[1]] the arrays
  // are checked at levels 0 and 1 and the number at 2, where the limit does not apply to it.
  require(!container || levels < json::kMaxDepth, "a value nested deeper than the limit");
  require(value.type != Type::kString || text::is_utf8(value.text), "a string that is not UTF-8");
  require(value.type != Type::kNumber || !value.text.empty(), "a number without its literal");
  for (const json::Value& item : value.items) check_tree(item, levels + 1);
  for (const auto& [name, member] : value.members) {
    require(text::is_utf8(name), "a member name that is not UTF-8");
    check_tree(member, levels + 1);
  }
}

bool is_space(char b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

// The byte offset just after the last byte read, from the error's line and
// column, checking that they lie inside the text.
size_t offset_of(std::string_view text, const json::DecodeError& error) {
  require(error.line >= 1, "line 0");
  size_t line = 1, start = 0;
  for (size_t i = 0; i < text.size() && line < error.line; ++i) {
    if (text[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  require(line == error.line, "line past the last line of the text");
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  // Column 0 is allowed: nothing of this line has been read yet, and the last byte read is the
  // newline before it.
  require(error.column <= end - start, "column past the end of its line");
  return start + error.column;
}

// The last byte read, for the messages whose position the rules tie to one.
void check_last_byte(std::string_view message, char last) {
  if (is(message, Syntax::kTrailingComma))
    require(last == ']' || last == '}', "trailing comma not at a bracket");
  if (is(message, Syntax::kRecursionLimit))
    require(last == '[' || last == '{', "recursion not at a bracket");
  if (message.starts_with(json::kMissingFieldStart))
    require(last == '}', "missing field not at a brace");
  if (message.starts_with(json::kInvalidLengthStart))
    require(last == ']', "invalid length not at a bracket");
  // The error may be raised at the name's closing quote or after skipping white space behind it,
  // but not once the colon has been read.
  if (message.starts_with(json::kDuplicateFieldStart))
    require(last == '"' || is_space(last), "duplicate field past its name");
  if (is(message, Syntax::kControlCharacter)) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and pass as
    // control characters.
    require(static_cast<unsigned char>(last) < 0x20, "control character error at another byte");
  }
  if (is_one_of(message, kNeverAtSpace)) require(!is_space(last), "syntax error at white space");
}

}  // namespace

// The text is printed with an explicit length because a string_view need not end in a null byte.
void fail(std::string_view what) {
  std::fprintf(stderr, "check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// A decoder that fails without filling in its error cannot get past check_decode either, since
// offset_of requires a line of at least 1.
json::DecodeError sentinel() { return json::DecodeError{"untouched", 0, 0}; }

// The message has to be a known one, and record messages are accepted only with
// Messages::kRecords. Then the position is turned into an offset and checked against what the
// message implies.
void check_decode(std::string_view text, bool ok, const json::DecodeError& error,
                  Messages messages) {
  const json::DecodeError untouched = sentinel();
  if (ok) {
    require(error.message == untouched.message && error.line == untouched.line &&
                error.column == untouched.column,
            "a decode that succeeded set its error");
    return;
  }
  const std::string& message = error.message;
  if (!is_syntax_message(message) &&
      !(messages == Messages::kRecords && is_record_message(message))) {
    fail("unknown message: " + message);
  }
  size_t read = offset_of(text, error);
  if (is_one_of(message, kEndOfText)) {
    require(read == text.size(), "an EOF error before the end of the text");
    return;
  }
  // Also keeps the index read - 1 below from wrapping around.
  require(read > 0, "an error before the first byte");
  check_last_byte(message, text[read - 1]);
}

// The two may disagree only in listed ways. A record decoder may accept what json::parse rejects
// for a reason in kSkipOnly, and may reject well-formed JSON with a record message or one of the
// two syntax errors named below. The error is looked at only when decoding failed.
void check_against_parse(std::string_view text, bool decoded, const json::DecodeError& error) {
  json::Value value;
  json::DecodeError parse_error;
  bool parsed = json::parse(text, &value, &parse_error);
  if (decoded && !parsed && !is_one_of(parse_error.message, kSkipOnly)) {
    fail("decoded as a record, but no JSON: " + json::describe(parse_error));
  }
  // "expected value" is a record type written in none of its forms.
  if (parsed && !decoded && !is_record_message(error.message) &&
      !is(error.message, Syntax::kTrailingCharacters) &&
      !is(error.message, Syntax::kExpectedValue)) {
    fail("well-formed JSON rejected with a syntax error: " + json::describe(error));
  }
}

bool parse_checked(std::string_view text, json::Value* value) {
  json::DecodeError error = sentinel();
  bool ok = json::parse(text, value, &error);
  check_decode(text, ok, error, Messages::kSyntax);
  json::Value again;
  // The second target starts as an array of two items, so anything a parse fails to clear shows up
  // as a difference from the first result.
  again.type = json::Value::Type::kArray;
  again.items.resize(2);
  json::DecodeError again_error = sentinel();
  require(json::parse(text, &again, &again_error) == ok, "a second parse ended otherwise");
  if (!ok) {
    require(json::describe(error) == json::describe(again_error),
            "a second parse failed otherwise");
    return false;
  }
  require(same(*value, again), "a second parse read another value");
  // One walk is enough, as both trees have just been found equal.
  check_tree(*value, 0);
  return true;
}

}  // namespace fuzz
