// The listing's records as field tables for the program's one record
// decoder. A record's type is a variant by name ("A" or {"A": null}); the
// names the program knows get their kind, and any other keeps only its text.
// Whether a record needs a content depends on its type: a null content is
// refused where it stands when the type came first, and otherwise, like a
// missing one, once the record has been read.
#include "cloudflare/records.h"

#include <utility>

#include "json/record_decoder.h"

namespace cloudflare {
namespace {

using json::Cursor;
using json::Presence;

CloudflareDnsType type_named(std::string text) {
  static constexpr std::pair<std::string_view, DnsTypeKind> kKnown[] = {{"A", DnsTypeKind::A},
                                                                        {"AAAA", DnsTypeKind::AAAA},
                                                                        {"TXT", DnsTypeKind::TXT},
                                                                        {"MX", DnsTypeKind::MX}};
  CloudflareDnsType type{DnsTypeKind::Other, std::move(text)};
  for (const auto& [name, kind] : kKnown) {
    if (type.text == name) type.kind = kind;
  }
  return type;
}

// One record while it is read: how its content was given, and whether its
// type has been read yet, are known only here.
struct Listed {
  CloudflareDnsEntry entry;
  enum class Content { kAbsent, kNull, kGiven } content = Content::kAbsent;
  bool typed = false;
};

Listed& listed(void* record) { return *static_cast<Listed*>(record); }

// An A or AAAA record's content is what reconciliation compares, so it must
// be a string.
bool needs_content(const CloudflareDnsType& type) {
  return type.kind == DnsTypeKind::A || type.kind == DnsTypeKind::AAAA;
}

bool read_content(Cursor& c, void* record) {
  std::optional<std::string> content;
  if (!json::read_optional_string_value(c, &content)) return false;
  if (!content && listed(record).typed && needs_content(listed(record).entry.type)) {
    return json::fail(c, json::invalid_type(json::kFoundNull, json::kWantString));
  }
  listed(record).content = content ? Listed::Content::kGiven : Listed::Content::kNull;
  listed(record).entry.content = std::move(content).value_or("");
  return true;
}

bool read_type(Cursor& c, void* record) {
  std::string name;
  if (!json::read_variant_value(c, &name)) return false;
  listed(record).entry.type = type_named(std::move(name));
  listed(record).typed = true;
  return true;
}

// Listed records carry no zone_id any more, and proxied only for some types;
// the array form keeps their places. The TTL may follow them.
constexpr json::Field kEntryFields[] = {
    {"id", Presence::kRequired,
     [](Cursor& c, void* r) { return json::read_string_value(c, &listed(r).entry.id); }},
    {"zone_id", Presence::kPositional, nullptr},
    {"name", Presence::kRequired,
     [](Cursor& c, void* r) { return json::read_string_value(c, &listed(r).entry.name); }},
    {"type", Presence::kRequired, read_type},
    {"content", Presence::kNullable, read_content},
    {"proxied", Presence::kPositional, nullptr},
    {"ttl", Presence::kDefaulted,
     [](Cursor& c, void* r) { return json::read_count_value(c, &listed(r).entry.ttl.emplace()); }},
};
constexpr json::RecordType kEntry{"CloudflareDnsEntry", kEntryFields};

// The content of a record whose type stood after it, checked at the
// record's end.
bool check_content(Cursor& c, const Listed& record) {
  if (!needs_content(record.entry.type)) return true;
  switch (record.content) {
    case Listed::Content::kGiven: return true;
    case Listed::Content::kNull:
      return json::fail(c, json::invalid_type(json::kFoundNull, json::kWantString));
    case Listed::Content::kAbsent: return json::fail(c, json::missing_field("content"));
  }
  return true;
}

using json::count_field;
constexpr json::Field kResultInfoFields[] = {
    {"page", Presence::kDefaulted, count_field<&ResultInfo::page>},
    {"per_page", Presence::kDefaulted, count_field<&ResultInfo::per_page>},
    {"count", Presence::kDefaulted, count_field<&ResultInfo::count>},
    {"total_count", Presence::kDefaulted, count_field<&ResultInfo::total_count>},
    {"total_pages", Presence::kDefaulted, count_field<&ResultInfo::total_pages>},
};
constexpr json::RecordType kResultInfo{"ResultInfo", kResultInfoFields};

// The envelope while it is read, with the choice of records to keep.
struct Page {
  CloudflareDnsZone& zone;
  const KeepRecord& keep;
};

Page& page(void* record) { return *static_cast<Page*>(record); }

bool read_result(Cursor& c, void* record) {
  Page& into = page(record);
  return json::read_list(c, [&] {
    Listed one;
    if (!json::read_record(c, kEntry, &one) || !check_content(c, one)) return false;
    ++into.zone.listed;
    if (!into.keep || into.keep(one.entry)) into.zone.result.push_back(std::move(one.entry));
    return true;
  });
}

// result_info is the provider's own member, always an object: an array
// would stand for no counts at all, and a listing would be taken for one
// page.
bool read_result_info(Cursor& c, void* record) {
  if (json::peek_token(c) != '{')
    return json::fail_invalid_type(c, json::want_struct("ResultInfo"));
  return json::read_record(c, kResultInfo, &page(record).zone.result_info.emplace());
}

constexpr json::Field kZoneFields[] = {
    {"result", Presence::kRequired, read_result},
    {"success", Presence::kRequired,
     [](Cursor& c, void* r) { return json::read_bool_value(c, &page(r).zone.success); }},
    {"result_info", Presence::kDefaulted, read_result_info},
};
constexpr json::RecordType kZone{"CloudflareDnsZone", kZoneFields};

struct Verdict {
  bool success = false;
};
constexpr json::Field kVerdictFields[] = {
    {"success", Presence::kRequired, json::bool_field<&Verdict::success>},
};
constexpr json::RecordType kVerdict{"Verdict", kVerdictFields};

}  // namespace

bool decode_zone(std::string_view body, CloudflareDnsZone* zone, json::DecodeError* error,
                 const KeepRecord& keep) {
  *zone = CloudflareDnsZone{};
  Page into{*zone, keep};
  return json::decode_record(body, kZone, &into, error);
}

bool decode_verdict(std::string_view body, bool* success) {
  json::DecodeError ignored;
  Cursor c{body, 0, json::kMaxDepth, &ignored};
  Verdict verdict;
  if (json::peek_token(c) != '{' || !json::read_record(c, kVerdict, &verdict) || !json::finish(c)) {
    return false;
  }
  *success = verdict.success;
  return true;
}

}  // namespace cloudflare
