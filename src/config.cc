#include "config.h"

#include <unordered_set>
#include <utility>

#include "addresses/ipv6_prefix.h"
#include "json/record_decoder.h"
#include "json/value.h"
#include "text/dns_name.h"
#include "text/quoting.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace {

using json::Presence;

constexpr json::Field kDnsEntryFields[] = {
    {"name", Presence::kRequired, json::string_field<&DnsEntry::name>},
    {"type4", Presence::kRequired, json::bool_field<&DnsEntry::type4>},
    {"type6", Presence::kRequired, json::bool_field<&DnsEntry::type6>},
    {"interface", Presence::kNullable, json::optional_string_field<&DnsEntry::interface>},
    {"proxied", Presence::kDefaulted,
     json::nullable_field<&DnsEntry::proxied, json::read_bool_value>},
    {"ttl", Presence::kDefaulted, json::nullable_field<&DnsEntry::ttl, json::read_count_value>},
    {"comment", Presence::kDefaulted, json::optional_string_field<&DnsEntry::comment>},
};
constexpr json::RecordType kDnsEntry{"DnsEntry", kDnsEntryFields};

constexpr json::Field kDnsZoneFields[] = {
    {"email", Presence::kRequired, json::string_field<&DnsZone::email>},
    {"name", Presence::kRequired, json::string_field<&DnsZone::name>},
    {"id", Presence::kRequired, json::string_field<&DnsZone::id>},
    {"dns_entries", Presence::kRequired, json::list_field<&DnsZone::dns_entries, kDnsEntry>},
    {"proxied", Presence::kDefaulted,
     json::nullable_field<&DnsZone::proxied, json::read_bool_value>},
    {"ttl", Presence::kDefaulted, json::nullable_field<&DnsZone::ttl, json::read_count_value>},
    {"comment", Presence::kDefaulted, json::optional_string_field<&DnsZone::comment>},
};
constexpr json::RecordType kDnsZone{"DnsZone", kDnsZoneFields};

// An interface name, which is a string; null stands for nothing here.
template <auto member>
bool name_field(json::Cursor& c, void* record) {
  std::string name;
  if (!json::read_string_value(c, &name)) return false;
  json::field_of<member>(record) = std::move(name);
  return true;
}

constexpr json::Field kDnsConfigFields[] = {
    {"ipv6_interface", Presence::kRequired, json::string_field<&DnsConfig::ipv6_interface>},
    {"api_key", Presence::kDefaulted, json::string_field<&DnsConfig::api_key>},
    {"zones", Presence::kRequired, json::list_field<&DnsConfig::zones, kDnsZone>},
    {"ipv4_from_interface", Presence::kDefaulted, name_field<&DnsConfig::ipv4_from_interface>},
    {"ipv6_from_interface", Presence::kDefaulted, name_field<&DnsConfig::ipv6_from_interface>},
};
constexpr json::RecordType kDnsConfig{"DnsConfig", kDnsConfigFields};

}  // namespace

bool decode_config(std::string_view text, DnsConfig* config, json::DecodeError* error) {
  *config = DnsConfig{};
  return json::decode_record(text, kDnsConfig, config, error);
}

namespace {

const std::string* string_member(const json::Value& document, std::string_view name) {
  const json::Value* member = json::find_member(document, name);
  if (member == nullptr || member->type != json::Value::Type::kString) return nullptr;
  return &member->text;
}

KeyProblem take_credentials(const json::Value& key_document, DnsConfig* config) {
  const std::string* key = string_member(key_document, "api_key");
  const std::string* token = string_member(key_document, "api_token");
  if (token == nullptr && json::find_member(key_document, "api_token") != nullptr) {
    return KeyProblem::kTokenNotString;
  }
  if (key == nullptr && token == nullptr) return KeyProblem::kNoCredential;
  config->api_key = key ? *key : "";
  if (token) config->api_token = *token;
  return KeyProblem::kNone;
}

}  // namespace

KeyProblem decode_credentials(std::string_view text, DnsConfig* config, json::DecodeError* error) {
  json::Value document;
  if (!json::parse(text, &document, error)) return KeyProblem::kUndecodable;
  return take_credentials(document, config);
}

namespace {

// The interface identifiers that make AAAA contents: the run's own, where
// some host wants AAAA, and each such host's, which must fit after the
// prefix that the run's own leaves. Those of other hosts are not read.
bool check_interfaces(const DnsConfig& config, std::string* problem) {
  std::optional<InterfaceId> own;
  for (const DnsZone& zone : config.zones) {
    for (const DnsEntry& host : zone.dns_entries) {
      if (!host.type6) continue;
      const std::string wants = "the host " + text::quoted(host.name) + " wants an AAAA record";
      if (!own && text::trim_white_space(config.ipv6_interface).empty()) {
        *problem = "ipv6_interface is empty, but " + wants;
        return false;
      }
      if (!own && !(own = parse_interface_id(config.ipv6_interface))) {
        *problem = "ipv6_interface " + text::quoted(config.ipv6_interface) +
                   " is no interface identifier, but " + wants +
                   ": write the groups that end this machine's address, such as "
                   "\"211:22ff:fe33:4455\" or \":2\"";
        return false;
      }
      if (!host.interface) {
        *problem = wants + ", but has no interface";
        return false;
      }
      const std::string named = "the interface " + text::quoted(*host.interface) + " of the host " +
                                text::quoted(host.name);
      const std::optional<InterfaceId> id = parse_interface_id(*host.interface);
      if (!id) {
        *problem = named +
                   " is no interface identifier: write the groups that follow the prefix, such "
                   "as \":10\" or \"0:0:0:10\"";
        return false;
      }
      if (id->count > groups_after_prefix(*own)) {
        *problem = named + " covers " + std::to_string(id->count) +
                   " groups, but the prefix leaves " + std::to_string(groups_after_prefix(*own));
        return false;
      }
    }
  }
  return true;
}

// Why `host`, whose converted name is `name`, is not in `zone`, whose
// converted name is `zone_name`; "" when it is. Quotes both as configured.
std::string outside_zone(const DnsEntry& host, std::string_view name, const DnsZone& zone,
                         std::string_view zone_name) {
  const std::string suffix = std::string(".").append(zone_name);
  if (name == zone_name || name.ends_with(suffix)) return "";
  const std::string start = "the host " + text::quoted(host.name) + " is not in the zone " +
                            text::quoted(zone.name) + ": ";
  // A single label is most likely a name relative to the zone.
  if (name.find('.') == std::string_view::npos) {
    std::string_view relative = host.name;
    if (relative.ends_with('.')) relative.remove_suffix(1);
    return start + "write its full name, such as " +
           text::quoted(std::string(relative) + "." + zone.name);
  }
  return start + "its name must be " + text::quoted(zone_name) + " or end in " +
         text::quoted(suffix);
}

// The names that a zone's entries keep records of, per family, so that a
// second entry asking for the same records is found.
struct AskedFor {
  std::unordered_set<std::string> a, aaaa;

  // The member that makes `host`, whose converted name is `name`, ask for a
  // family that an earlier entry asked for, or "".
  std::string_view repeated(const DnsEntry& host, const std::string& name) {
    if (host.type4 && !a.insert(name).second) return "type4";
    if (host.type6 && !aaaa.insert(name).second) return "type6";
    return "";
  }
};

// Converts the names of the zone's hosts to the provider's form, in place,
// and checks that each is in the zone and asks for each family once. The
// zone's own name, read only by a person, stays as written; it must convert
// when it has hosts, whose names end in it. On a problem the zone may be
// partly converted.
bool convert_hosts(DnsZone* zone, std::string* problem) {
  if (zone->dns_entries.empty()) return true;
  std::string zone_name, why;
  if (!text::to_dns_name(zone->name, &zone_name, &why)) {
    *problem = "the zone name " + text::quoted(zone->name) + " is not a DNS name: " + why;
    return false;
  }
  AskedFor asked;
  for (DnsEntry& host : zone->dns_entries) {
    std::string name;
    if (!text::to_dns_name(host.name, &name, &why)) {
      *problem = "the host " + text::quoted(host.name) + " in the zone " +
                 text::quoted(zone->name) + " is not a DNS name: " + why;
      return false;
    }
    *problem = outside_zone(host, name, *zone, zone_name);
    if (!problem->empty()) return false;
    const std::string_view family = asked.repeated(host, name);
    if (!family.empty()) {
      *problem = "the zone " + text::quoted(zone->name) + " has two entries with " +
                 std::string(family) + " true for the host " + text::quoted(host.name);
      return false;
    }
    host.name = std::move(name);
  }
  return true;
}

}  // namespace

namespace {

// The kernel's own rule for a network interface's name.
bool is_interface_name(std::string_view name) {
  return !name.empty() && name.size() <= 15 &&
         name.find_first_of(std::string_view("/ \t\n\v\f\r\0", 8)) == std::string_view::npos;
}

bool check_interface_name(std::string_view member, const std::optional<std::string>& name,
                          std::string* problem) {
  if (!name || is_interface_name(*name)) return true;
  *problem = std::string(member) + " " + text::quoted(*name) +
             " is no network interface name: write one of 1 to 15 bytes without \"/\", white "
             "space or NUL, such as \"eth0\"";
  return false;
}

}  // namespace

namespace {

// The provider's TTLs: 1 for automatic, else seconds, from 30 on its
// Enterprise plan and from 60 on the others, where it refuses the write.
bool is_ttl(uint64_t ttl) { return ttl == 1 || (ttl >= 30 && ttl <= 86400); }

// The first control character of `text`, which is UTF-8, as "U+XXXX": C0,
// DEL or C1; "" when none.
std::string control_character(std::string_view text) {
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    const char32_t cp = text::code_point_at(text, i, &length);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return text::code_point_name(cp);
  }
  return "";
}

// The settings that `owner` ("the host ..." or "the zone ...") gives the
// records created for it.
bool check_settings(const std::string& owner, const std::optional<uint64_t>& ttl,
                    const std::optional<std::string>& comment, std::string* problem) {
  if (ttl && !is_ttl(*ttl)) {
    *problem = "the ttl " + std::to_string(*ttl) + " of " + owner +
               " is out of range: write 1 for automatic, or a number of seconds from 30 to "
               "86400 (from 60 unless the zone is on the Enterprise plan)";
    return false;
  }
  if (!comment) return true;
  if (comment->size() > kMaxCommentBytes) {
    *problem = "the comment of " + owner + " is " + std::to_string(comment->size()) +
               " bytes long: write one of at most " + std::to_string(kMaxCommentBytes) +
               " bytes (at most 100 characters on the free plan)";
    return false;
  }
  const std::string control = control_character(*comment);
  if (!control.empty()) {
    *problem = "the comment " + text::quoted(*comment) + " of " + owner +
               " holds the control character " + control +
               ": write one without control characters (U+0000 to U+001F, U+007F to U+009F)";
    return false;
  }
  return true;
}

bool check_zone_settings(const DnsZone& zone, std::string* problem) {
  if (!check_settings("the zone " + text::quoted(zone.name), zone.ttl, zone.comment, problem)) {
    return false;
  }
  for (const DnsEntry& host : zone.dns_entries) {
    if (!check_settings("the host " + text::quoted(host.name), host.ttl, host.comment, problem)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool check_config(DnsConfig* config, std::string* problem) {
  if (!check_interface_name("ipv4_from_interface", config->ipv4_from_interface, problem) ||
      !check_interface_name("ipv6_from_interface", config->ipv6_from_interface, problem)) {
    return false;
  }
  if (!check_interfaces(*config, problem)) return false;
  for (const DnsZone& zone : config->zones) {
    if (!check_zone_settings(zone, problem)) return false;
  }
  for (DnsZone& zone : config->zones) {
    if (!convert_hosts(&zone, problem)) return false;
  }
  return true;
}

namespace {

// The placeholders of the example files, which a run would send as they are.
constexpr std::string_view kExampleToken = "replace-with-your-scoped-api-token";
constexpr std::string_view kExampleZoneId = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kExampleEmail = "user@example.com";

// The provider's zone identifiers are 32 hexadecimal digits.
bool is_zone_id(std::string_view id) {
  return id.size() == 32 &&
         id.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

void check_zone(const DnsZone& zone, std::vector<std::string>* warnings) {
  const std::string named = "the zone " + text::quoted(zone.name);
  const std::string id_wanted =
      ": put in config.json the Zone ID that the zone's Overview page in the Cloudflare dashboard "
      "shows";
  if (zone.id == kExampleZoneId) {
    warnings->push_back(named + " has the example's id " + text::quoted(zone.id) + id_wanted);
  } else if (!is_zone_id(zone.id)) {
    warnings->push_back(named + " has the id " + text::quoted(zone.id) +
                        ", which is not 32 hexadecimal digits" + id_wanted);
  }
  const std::string email_wanted = ": put the Cloudflare account's e-mail in config.json";
  if (zone.email == kExampleEmail) {
    warnings->push_back(named + " has the example's email " + text::quoted(zone.email) +
                        email_wanted);
  } else if (zone.email.empty()) {
    warnings->push_back(named + " has an empty email" + email_wanted);
  }
}

}  // namespace

std::vector<std::string> check_warnings(const DnsConfig& config) {
  std::vector<std::string> warnings;
  for (const DnsZone& zone : config.zones) check_zone(zone, &warnings);
  const std::string token_wanted =
      ": put in api-key.json a scoped API token with the permission Zone / DNS / Edit on each "
      "zone";
  if (config.api_token && *config.api_token == kExampleToken) {
    warnings.push_back("api_token is the example's " + text::quoted(*config.api_token) +
                       token_wanted);
  } else if (config.api_token && config.api_token->empty()) {
    warnings.push_back("api_token is empty" + token_wanted);
  } else if (!config.api_token && config.api_key.empty()) {
    warnings.push_back(
        "api_key is empty: put in api-key.json the account's global API key, or a scoped API "
        "token as api_token");
  }
  return warnings;
}
