// The one decoder for every record the program reads: a record is described
// once, as a table of its fields (name, presence, and a reader that puts the
// value where it goes), and the same rules serve them all. Each record may be
// written as an object (members in any order, unknown members read and
// discarded) or as an array of its field values in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "json/reader.h"

namespace json {

enum class Presence {
  kRequired,    // must be given, in either form
  kDefaulted,   // may be left out in either form; the record's default stays
  kNullable,    // may be left out of the object form; must be given (perhaps
                // as null) in the array form
  kPositional,  // holds a place of the array form, whose value is passed over
                // unchecked; the object form has no such member
};

// Reads the value at the cursor into its field of `record`.
using FieldReader = bool (*)(Cursor& c, void* record);

struct Field {
  std::string_view name;
  Presence presence;
  FieldReader read;
};

struct RecordType {
  std::string_view name;          // as in "expected struct <name>"
  std::span<const Field> fields;  // in declaration order; at most 64
};

// Reads one record of `type` into `record` (an object of the type the field
// readers expect).
bool read_record(Cursor& c, const RecordType& type, void* record);

// Decodes the whole of `text` as one record. On failure *error says what and
// where, and *record is unspecified.
bool decode_record(std::string_view text, const RecordType& type, void* record, DecodeError* error);

// Readers for the kinds of field values; each names its kind in an "invalid
// type" error.
bool read_string_value(Cursor& c, std::string* out);                          // a string
bool read_bool_value(Cursor& c, bool* out);                                   // a boolean
bool read_optional_string_value(Cursor& c, std::optional<std::string>* out);  // a string or null
// A non-negative integer that fits 64 bits; a fraction, an exponent or a sign
// is an "invalid type" error as a string would be.
bool read_count_value(Cursor& c, uint64_t* out);
bool read_null(Cursor& c);  // a null, which the cursor is at
// A variant without data, by its name: a string ("A") or an object of one
// member, the name, whose value is null ({"A": null}). Any other value is
// "expected value", and so is anything but the closing brace after the null.
bool read_variant_value(Cursor& c, std::string* name);
// An array whose elements read_element() reads, the cursor at each one.
template <typename ReadElement>
bool read_list(Cursor& c, ReadElement read_element) {
  if (peek_token(c) != '[') return fail_invalid_type(c, kWantSequence);
  return read_container(c, next_element, read_element);
}

// Field readers made from a pointer to the member they fill.
template <typename T>
struct MemberPointer;
template <typename R, typename M>
struct MemberPointer<M R::*> {
  using Record = R;
  using Member = M;
};
template <auto member>
auto& field_of(void* record) {
  return static_cast<typename MemberPointer<decltype(member)>::Record*>(record)->*member;
}

template <auto member>
bool string_field(Cursor& c, void* record) {
  return read_string_value(c, &field_of<member>(record));
}
template <auto member>
bool bool_field(Cursor& c, void* record) {
  return read_bool_value(c, &field_of<member>(record));
}
template <auto member>
bool optional_string_field(Cursor& c, void* record) {
  return read_optional_string_value(c, &field_of<member>(record));
}
template <auto member>
bool count_field(Cursor& c, void* record) {
  return read_count_value(c, &field_of<member>(record).emplace());
}
// An optional member whose value may also be given as null, which leaves it
// empty, so that the array form can hold its place; read_value() reads any
// other value into it. Such as nullable_field<&Host::ttl, read_count_value>.
template <auto member, auto read_value>
bool nullable_field(Cursor& c, void* record) {
  auto& field = field_of<member>(record);
  if (peek_token(c) != 'n') return read_value(c, &field.emplace());
  field.reset();
  return read_null(c);
}
template <auto member, const RecordType& element>
bool list_field(Cursor& c, void* record) {
  auto& list = field_of<member>(record);
  return read_list(c, [&] { return read_record(c, element, &list.emplace_back()); });
}

}  // namespace json
