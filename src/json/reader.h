// The token level of the JSON reader: a cursor over a text held in memory and
// the pieces that the document and record decoders are built from. It keeps
// only a byte offset while reading; line and column are worked out once, when
// a problem is reported. The first problem ends reading: every function
// returns false (or Step::kError) with the cursor's error set, its message
// one of messages.h. Never throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/messages.h"

namespace json {

// Arrays and objects may nest this deep; one more level is an error.
inline constexpr int kMaxDepth = 127;

struct Cursor {
  std::string_view text;
  size_t pos = 0;  // the next byte to read; everything before it has been read
  int depth_left = kMaxDepth;
  DecodeError* error = nullptr;  // where the first problem goes; must be set
};

// Reports `message` at the last byte read (the column counts bytes of the
// current line up to and including it). Always returns false.
bool fail(Cursor& c, std::string message);

// Reports `message` at the next byte, which counts as read because the reader
// looked at it (at the end of the text: the end). Always returns false.
bool fail_at_next(Cursor& c, std::string message);

// The same for a syntax error, kept out of line so that the checks on the
// reader's hot paths stay small.
[[gnu::cold, gnu::noinline]] bool fail(Cursor& c, Syntax error);
[[gnu::cold, gnu::noinline]] bool fail_at_next(Cursor& c, Syntax error);

// Reads white space (space, tab, line feed, carriage return) and returns the
// byte after it without reading it, or -1 at the end of the text.
int peek_token(Cursor& c);

// Reads the rest of a literal whose first byte has been read: `rest` is "rue",
// "alse" or "ull".
bool read_literal(Cursor& c, std::string_view rest);

// Reads a string whose opening quote is the next byte into *out, escapes
// resolved. Its text must be UTF-8 and its \u escapes must pair surrogates.
bool read_string(Cursor& c, std::string* out);

// The same, without a copy where it can: *view is the string's own bytes in
// the text when it holds no escape, else the text decoded into *buffer.
bool read_string_view(Cursor& c, std::string* buffer, std::string_view* view);

// Reads a number whose first byte is the next byte. *literal gets its text;
// a number beyond the range of a double is "number out of range".
bool read_number(Cursor& c, std::string* literal);

// Reads one value of any kind, nested to any depth, checking only its syntax:
// its strings need not be UTF-8, its numbers may be of any size.
bool skip_value(Cursor& c);

// Fails with "invalid type: <found>, expected <expected>" for the value that
// begins at the next byte, after reading it if it is a string, number or
// literal; or with the syntax error met while reading it.
bool fail_invalid_type(Cursor& c, std::string_view expected);

// Enters an array or object whose bracket is the next byte, counting one
// level of nesting; leave() gives the level back.
bool enter(Cursor& c);
inline void leave(Cursor& c) { ++c.depth_left; }

// Moving through the members of an array or object that has been entered.
enum class Step { kValue, kEnd, kError };

// Finds the next element of an array: kValue with the element's first byte
// next, or kEnd with the closing bracket next (not read). `first` is true
// before the first element and is cleared here.
Step next_element(Cursor& c, bool& first);

// The same for an object: kValue with the opening quote of the member's name
// next, or kEnd with the closing brace next (not read).
Step next_member(Cursor& c, bool& first);

// Reads the closing bracket or brace that next_element() or next_member()
// has found.
inline void read_closing(Cursor& c) { ++c.pos; }

// Reads the colon after a member's name.
bool read_colon(Cursor& c);

// Reads the array or object whose bracket is next, calling read_item() with
// the cursor at each element (next = next_element) or at each member's name
// (next = next_member) until the closing bracket, which it reads.
template <typename ReadItem>
bool read_container(Cursor& c, Step (*next)(Cursor&, bool&), ReadItem read_item) {
  if (!enter(c)) return false;
  bool first = true;
  for (;;) {
    Step step = next(c, first);
    if (step == Step::kError) return false;
    if (step == Step::kEnd) break;
    if (!read_item()) return false;
  }
  read_closing(c);
  leave(c);
  return true;
}

// Reads the closing bracket of an array that should hold nothing more:
// anything else is "trailing characters" (or "trailing comma").
bool close_array(Cursor& c);

// Requires that nothing but white space follows the document's value.
bool finish(Cursor& c);

}  // namespace json
