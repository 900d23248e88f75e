// The provider's listing answer decoded into records: the envelope, one DNS
// record, and a record's type. Decoding uses the program's one record
// decoder on the body's bytes, so its rules and messages are those of the
// configuration, plus the type's own forms.
#pragma once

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
};

// The members of a record that a run reads. Whatever else the provider lists
// with it (proxying, TTL, comment, tags, ...) is passed over and stays as the
// zone's owner set it.
struct CloudflareDnsEntry {
  std::string id;  // the last path segment of the record's update
  std::string name;
  CloudflareDnsType type;
  std::string content;  // for A and AAAA records the address text
};

struct CloudflareDnsZone {
  std::vector<CloudflareDnsEntry> result;  // in the order of the answer
  bool success = false;                    // decoded, never consulted
};

// Decodes a whole listing body. On failure *error says what and where.
bool decode_zone(std::string_view body, CloudflareDnsZone* zone, json::DecodeError* error);

}  // namespace cloudflare
