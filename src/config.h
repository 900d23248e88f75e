// The configuration of a run: config.json decoded into DnsConfig and its
// zones and hosts, and the credentials decoded from api-key.json into it.
// Decoding works on text already in memory and makes no request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"

// One host whose address records a run keeps current.
struct DnsEntry {
  std::string name;    // the full record name; after check_config, as the provider lists it
  bool type4 = false;  // keep an A record at the public IPv4 address
  bool type6 = false;  // keep an AAAA record at the IPv6 prefix + interface
  // The host's own IPv6 interface identifier, appended to the prefix.
  std::optional<std::string> interface;
  // What a record created for the host is given, where set; each that is
  // not set is its zone's. Records that exist keep their own.
  std::optional<bool> proxied = std::nullopt;
  std::optional<uint64_t> ttl = std::nullopt;  // 1 (automatic), or 30 to 86400 seconds
  std::optional<std::string> comment = std::nullopt;
};

// The largest comment the provider takes, on its largest plan; the free
// plan takes 100 characters.
inline constexpr size_t kMaxCommentBytes = 500;

struct DnsZone {
  std::string email;  // the account e-mail sent with the zone's requests
  std::string name;   // as written; each host's name ends in its converted form
  std::string id;     // the provider's zone identifier
  std::vector<DnsEntry> dns_entries;
  // The defaults of the hosts' proxied, ttl and comment.
  std::optional<bool> proxied = std::nullopt;
  std::optional<uint64_t> ttl = std::nullopt;
  std::optional<std::string> comment = std::nullopt;
};

struct DnsConfig {
  // This machine's interface identifier: the text that ends the IPv6
  // address the echo endpoint reports.
  std::string ipv6_interface;
  std::string api_key;  // replaced by the key from api-key.json
  std::vector<DnsZone> zones;
  // The network interfaces that the IPv4 address and the IPv6 address are
  // read from instead of being asked of the echo services; none: ask them.
  std::optional<std::string> ipv4_from_interface;
  std::optional<std::string> ipv6_from_interface;
  // A scoped API token from api-key.json; when there is one, requests
  // authenticate with it instead of the key and e-mail. Not read from
  // config.json.
  std::optional<std::string> api_token;
};

// Decodes the whole text of config.json.
bool decode_config(std::string_view text, DnsConfig* config, json::DecodeError* error);

enum class KeyProblem {
  kNone,
  kUndecodable,     // the text is no JSON document
  kNoCredential,    // no object, or neither member is a string
  kTokenNotString,  // an "api_token" that is no string: falling back to the
                    // key would use a credential meant to be replaced
};

// Decodes the whole text of api-key.json and puts its top-level string
// members "api_key" and "api_token" (the last of each, when one is given
// twice) into `config`, replacing the key config.json gave (with "" when the
// document has a token only). On a problem, leaves `config` as it was; when
// the problem is kUndecodable, *error says what and where.
KeyProblem decode_credentials(std::string_view text, DnsConfig* config, json::DecodeError* error);

// What decoding cannot check, checked in this order: each of
// ipv4_from_interface and ipv6_from_interface that is given must be a name
// the kernel can give an interface (1 to 15 bytes, no "/", ASCII white
// space or NUL); where a host wants
// AAAA, ipv6_interface must be an interface identifier (ipv6_prefix.h), and
// each such host needs an interface that is one and fits in the groups that
// the prefix leaves; each zone's and then each of its hosts' ttl, where set,
// must be 1 or 30 to 86400, and comment at most kMaxCommentBytes long
// without a control character (U+0000 to U+001F, U+007F to U+009F); the name of each
// zone that has hosts and each host's name must convert to the form the
// provider lists names in (text::to_dns_name); a host's name must be its
// zone's name or end in "." and the zone's name; and no two entries of a
// zone may ask for the same family of records of one name. Converts every
// host's name in place, so that matching and creation use the provider's
// form; zone names stay as written. False with the stop's message in
// *problem, which quotes names as configured; `config` may then be partly
// converted.
bool check_config(DnsConfig* config, std::string* problem);

// What --check warns of, beyond what loading stops for: one line for each
// value that a run would send as it is but that cannot be right, each line
// without the program's prefix and the line feed, naming the value and what
// to put in its place. In this order: each zone in file order, its id (the
// examples' placeholder, or not 32 hexadecimal digits) and then its e-mail
// (the examples' placeholder, or empty); then the credential that requests
// authenticate with: the token (the examples' placeholder, or empty) or,
// where there is none, the key (empty). Nothing when all is well.
std::vector<std::string> check_warnings(const DnsConfig& config);
