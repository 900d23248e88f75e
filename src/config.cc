#include "config.h"

#include "json/record_decoder.h"
#include "json/value.h"
#include "json/writer.h"
#include "white_space.h"

namespace {

using json::Presence;

constexpr json::Field kDnsEntryFields[] = {
    {"name", Presence::kRequired, json::string_field<&DnsEntry::name>},
    {"type4", Presence::kRequired, json::bool_field<&DnsEntry::type4>},
    {"type6", Presence::kRequired, json::bool_field<&DnsEntry::type6>},
    {"interface", Presence::kNullable, json::optional_string_field<&DnsEntry::interface>},
};
constexpr json::RecordType kDnsEntry{"DnsEntry", kDnsEntryFields};

constexpr json::Field kDnsZoneFields[] = {
    {"email", Presence::kRequired, json::string_field<&DnsZone::email>},
    {"name", Presence::kRequired, json::string_field<&DnsZone::name>},
    {"id", Presence::kRequired, json::string_field<&DnsZone::id>},
    {"dns_entries", Presence::kRequired, json::list_field<&DnsZone::dns_entries, kDnsEntry>},
};
constexpr json::RecordType kDnsZone{"DnsZone", kDnsZoneFields};

constexpr json::Field kDnsConfigFields[] = {
    {"ipv6_interface", Presence::kRequired, json::string_field<&DnsConfig::ipv6_interface>},
    {"api_key", Presence::kDefaulted, json::string_field<&DnsConfig::api_key>},
    {"zones", Presence::kRequired, json::list_field<&DnsConfig::zones, kDnsZone>},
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

bool check_config(const DnsConfig& config, std::string* problem) {
  if (!trim_white_space(config.ipv6_interface).empty()) return true;
  for (const DnsZone& zone : config.zones) {
    for (const DnsEntry& host : zone.dns_entries) {
      if (host.type6) {
        *problem = "ipv6_interface is empty, but the host " + json::quote(host.name) +
                   " wants an AAAA record";
        return false;
      }
    }
  }
  return true;
}
