// The provider's listing answer decoded into records: the envelope with its
// page counts, one DNS record, and a record's type; and what a creation
// gives a record beyond its type, name and content. Decoding uses the
// program's one record decoder on the body's bytes, so its rules and
// messages are those of the configuration, plus the type's own forms.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/messages.h"

namespace cloudflare {

// The types the program knows by name, and every other type (CNAME, NS, SRV,
// CAA, ...), which is kept by its text so that reconciliation can pass over it.
enum class DnsTypeKind { A, AAAA, TXT, MX, Other };

struct CloudflareDnsType {
  DnsTypeKind kind = DnsTypeKind::A;
  std::string text = "A";  // the type as the provider wrote it, e.g. "AAAA", "CNAME"
  bool operator==(const CloudflareDnsType&) const = default;
};

// The members of a record that a run reads, and its TTL, which an update
// sends back as listed. Whatever else the provider lists with it (proxying,
// comment, tags, ...) is passed over and stays as the zone's owner set it.
struct CloudflareDnsEntry {
  std::string id;  // the last path segment of the record's update
  std::string name;
  CloudflareDnsType type;
  // For A and AAAA records the address text, which they must list. Records
  // of other types may list none (null, or no member), left empty here.
  std::string content;
  std::optional<uint64_t> ttl;  // none when the record lists none
  bool operator==(const CloudflareDnsEntry&) const = default;
};

// What a created record is given, each where the configuration sets it; the
// provider's own default otherwise, save the TTL, which is then 1 (automatic).
struct RecordSettings {
  std::optional<bool> proxied;
  std::optional<uint64_t> ttl;
  std::optional<std::string> comment;
  bool operator==(const RecordSettings&) const = default;
};

// The page counts of a listing's "result_info", each where it is given. Its
// other members ("cursor", ...) are passed over.
struct ResultInfo {
  std::optional<uint64_t> page;
  std::optional<uint64_t> per_page;
  std::optional<uint64_t> count;
  std::optional<uint64_t> total_count;
  std::optional<uint64_t> total_pages;
};

struct CloudflareDnsZone {
  std::vector<CloudflareDnsEntry> result;  // the records kept, in the order of the answer
  uint64_t listed = 0;                     // the records of the answer, kept or not
  bool success = false;
  std::optional<ResultInfo> result_info;  // none when the answer has no "result_info"
};

// Which records of a listing are kept. Every record is decoded and checked,
// and those that are not kept are dropped at once, so that a page costs the
// memory of the records kept rather than of all it lists.
using KeepRecord = std::function<bool(const CloudflareDnsEntry&)>;

// Decodes a whole listing body. On failure *error says what and where. Keeps
// every record unless `keep` is given.
bool decode_zone(std::string_view body, CloudflareDnsZone* zone, json::DecodeError* error,
                 const KeepRecord& keep = nullptr);

// The verdict of a write's answer, its boolean "success", read by the same
// rules as a listing so that nothing else the answer holds can hide it. False
// when the answer is no object with a boolean "success" (given once).
bool decode_verdict(std::string_view body, bool* success);

}  // namespace cloudflare
