// Record rules that the table cannot express are here: a duplicate member is
// found as soon as its second name is read, a missing one at the closing
// brace (the first in declaration order), and a short array form at its
// closing bracket.
#include "json/record_decoder.h"

#include <charconv>
#include <cstdint>

namespace json {
namespace {

// Looks the name up by a plain walk through the table; *index, set only on a match, is also the
// field's bit in `seen`. A positional field is passed over, so a member of that name counts as
// unknown. Field names must not be empty, because the first bytes are compared once the sizes
// agree.
const Field* find_field(const RecordType& type, std::string_view name, size_t* index) {
  for (size_t i = 0; i < type.fields.size(); ++i) {
    if (type.fields[i].presence == Presence::kPositional) continue;
    const std::string_view field = type.fields[i].name;
    if (field.size() == name.size() && field[0] == name[0] && field == name) {
      *index = i;
      return &type.fields[i];
    }
  }
  return nullptr;
}

bool read_member(Cursor& c, const RecordType& type, void* record, uint64_t* seen) {
  // Backs `name` when the string holds an escape, so it must live as long as `name` is used.
  std::string buffer;
  std::string_view name;
  if (!read_string_view(c, &buffer, &name)) return false;
  size_t index = 0;
  const Field* field = find_field(type, name, &index);
  if (field == nullptr) return read_colon(c) && skip_value(c);
  if (*seen & (uint64_t{1} << index)) {
    // Takes in the white space after the name, so that the error lies at the last byte before the
    // next token: in {"a":1,"a" :2} that is column 11, the space. Unknown members set no bit and
    // may repeat.
    peek_token(c);
    return fail(c, duplicate_field(name));
  }
  *seen |= uint64_t{1} << index;
  return read_colon(c) && field->read(c, record);
}

bool read_object_form(Cursor& c, const RecordType& type, void* record) {
  uint64_t seen = 0;
  if (!read_container(c, next_member, [&] { return read_member(c, type, record, &seen); })) {
    return false;
  }
  // Runs after the closing brace has been read, so a missing field is reported there. Fields of
  // the other kinds may be absent: their readers have not run and the record keeps what it held.
  for (size_t i = 0; i < type.fields.size(); ++i) {
    const Field& field = type.fields[i];
    if (field.presence == Presence::kRequired && !(seen & (uint64_t{1} << i))) {
      return fail(c, missing_field(field.name));
    }
  }
  return true;
}

// {"<name>": null}, whose brace is next.
bool read_variant_object(Cursor& c, std::string* name) {
  if (!enter(c)) return false;
  if (peek_token(c) != '"') return fail_invalid_type(c, kWantVariantName);
  if (!read_string(c, name) || !read_colon(c)) return false;
  if (peek_token(c) != 'n') return fail_invalid_type(c, kWantUnit);
  ++c.pos;
  if (!read_literal(c, "ull")) return false;
  const int next = peek_token(c);
  // The error lies at the last byte read, not at the unexpected one: {"A":null,"B":null} fails at
  // column 9, the end of the first null.
  if (next != '}') return fail(c, next == -1 ? Syntax::kEofInObject : Syntax::kExpectedValue);
  read_closing(c);
  leave(c);
  return true;
}

bool read_array_form(Cursor& c, const RecordType& type, void* record) {
  if (!enter(c)) return false;
  bool first = true;
  bool ended = false;
  for (size_t i = 0; i < type.fields.size(); ++i) {
    const Field& field = type.fields[i];
    // Once the closing bracket has been found it stays unread, and the remaining fields take kEnd
    // without another search. With one defaulted field after a required one, ["a"] fills the
    // first, meets the bracket at i = 1 and still succeeds.
    Step step = ended ? Step::kEnd : next_element(c, first);
    if (step == Step::kError) return false;
    if (step == Step::kValue) {
      const bool read =
          field.presence == Presence::kPositional ? skip_value(c) : field.read(c, record);
      if (!read) return false;
      continue;
    }
    ended = true;
    if (field.presence == Presence::kDefaulted) continue;
    read_closing(c);
    return fail(c, invalid_length(i, type.name, type.fields.size()));
  }
  if (ended) {
    read_closing(c);
  } else if (!close_array(c)) {
    return false;
  }
  leave(c);
  return true;
}

}  // namespace

bool read_record(Cursor& c, const RecordType& type, void* record) {
  switch (peek_token(c)) {
    case '{': return read_object_form(c, type, record);
    case '[': return read_array_form(c, type, record);
    default: return fail_invalid_type(c, want_struct(type.name));
  }
}

bool decode_record(std::string_view text, const RecordType& type, void* record,
                   DecodeError* error) {
  Cursor c{text, 0, kMaxDepth, error};
  return read_record(c, type, record) && finish(c);
}

bool read_string_value(Cursor& c, std::string* out) {
  if (peek_token(c) != '"') return fail_invalid_type(c, kWantString);
  return read_string(c, out);
}

bool read_bool_value(Cursor& c, bool* out) {
  int b = peek_token(c);
  if (b != 't' && b != 'f') return fail_invalid_type(c, kWantBool);
  ++c.pos;
  *out = b == 't';
  return read_literal(c, *out ? "rue" : "alse");
}

bool read_optional_string_value(Cursor& c, std::optional<std::string>* out) {
  if (peek_token(c) != 'n') return read_string_value(c, &out->emplace());
  out->reset();
  return read_null(c);
}

bool read_null(Cursor& c) {
  // Passes over the first byte unchecked: the caller must have peeked an n.
  ++c.pos;
  return read_literal(c, "ull");
}

bool read_variant_value(Cursor& c, std::string* name) {
  switch (peek_token(c)) {
    case '"': return read_string(c, name);
    case '{': return read_variant_object(c, name);
    case -1: return fail_at_next(c, Syntax::kEofInValue);
    default: return fail_at_next(c, Syntax::kExpectedValue);
  }
}

bool read_count_value(Cursor& c, uint64_t* out) {
  const int b = peek_token(c);
  if (b >= '0' && b <= '9') {
    const size_t start = c.pos;
    std::string literal;
    if (!read_number(c, &literal)) return false;
    uint64_t count = 0;
    const char* end = literal.data() + literal.size();
    // from_chars stops at the first byte that is no digit and reports overflow: 1.5 stops at the
    // point, 1e3 at the e, and 18446744073709551616 is out of range. Each falls through to the
    // type error with *out untouched.
    const auto [stop, problem] = std::from_chars(literal.data(), end, count);
    if (problem == std::errc() && stop == end) {
      *out = count;
      return true;
    }
    c.pos = start;  // read again, to be named in the error
  }
  return fail_invalid_type(c, kWantCount);
}

}  // namespace json
