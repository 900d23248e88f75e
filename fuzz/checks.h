// What every decoder of the program keeps to, whatever its input: the checks
// that each fuzz target runs after its decodes. A check that fails prints
// what broke and aborts, so that libFuzzer keeps the input as a finding.
#pragma once

#include <string_view>

#include "json/reader.h"
#include "json/value.h"

namespace fuzz {

// Prints `what` to standard error and aborts.
[[noreturn]] void fail(std::string_view what);

// Fails with `what` unless `holds`.
inline void require(bool holds, const char* what) {
  if (!holds) fail(what);
}

// The error a decode starts with; a decode that succeeds must leave it so.
json::DecodeError sentinel();

// Which messages a decoder may fail with: the syntax errors only, or those
// and the record rules' errors.
enum class Messages { kSyntax, kRecords };

// Checks the outcome of one decode of `text`. After a success the error is
// still sentinel(). After a failure the message is one of the reader's, its
// line and column lie inside the text, an "EOF while parsing" error stands
// at the end of the text and any other error after at least one byte, and
// the last byte read is one that the message names.
void check_decode(std::string_view text, bool ok, const json::DecodeError& error,
                  Messages messages);

// Checks a record decode of `text` against json::parse of the same text:
// both read one syntax, so they part only where the record rules say more
// than the syntax, or where the record decoder skips an unknown member's
// value, which is checked for syntax alone (any depth, string bytes,
// escapes, number size).
void check_against_parse(std::string_view text, bool decoded, const json::DecodeError& error);

// Reads `text` with json::parse twice, the second time into a value that
// already holds something, and checks both decodes as check_decode does.
// They must agree; the value read must nest at most json::kMaxDepth levels
// and hold only UTF-8 texts. Returns whether `text` parsed, with *value set.
bool parse_checked(std::string_view text, json::Value* value);

}  // namespace fuzz
