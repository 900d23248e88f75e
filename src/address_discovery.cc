// Each endpoint is one plain GET of /ip through the HTTP client. Failing to
// get an answer is the temporary "could not fetch" exit; an answer whose body
// cannot be read is a fatal stop.
#include "address_discovery.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "config.h"
#include "console.h"
#include "fatal.h"
#include "http/request.h"
#include "http/text_decoding.h"
#include "ip_text.h"
#include "json/writer.h"
#include "settings.h"
#include "white_space.h"

namespace {

[[noreturn]] void unreachable(std::string_view line) {
  print_line(line);
  std::_Exit(kUnreachableExitStatus);
}

// An address fits many times over; a longer reply is no address at all.
constexpr size_t kMaxReplyBytes = size_t{64} << 10;

// The body of GET https://<host>/ip as text, or none when no answer came or
// its body is too long to be an address. `stop_prefix` begins the fatal
// stop's message when the body is unreadable. `stable_source` asks for the
// connection to leave from the machine's stable IPv6 address, the one that
// ends with ipv6_interface, even where temporary addresses are preferred.
std::optional<std::string> ask(const char* host, std::string_view stop_prefix, bool stable_source) {
  http::Request request{"GET",         std::string("https://") + host + "/ip", {}, false, {},
                        kMaxReplyBytes};
  request.prefer_public_source = stable_source;
  http::Response response;
  http::Error error;
  if (http::send(request, &response, &error)) {
    return http::decode_text(response.body, response.content_type);
  }
  if (error.stage == http::Stage::kBody) {
    fatal(std::string(stop_prefix) + ": " + http::describe_line(error));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ipv4_of_reply(std::string_view reply) {
  const std::string_view address = trim_white_space(reply);
  if (!is_ipv4_address(address)) return std::nullopt;
  return std::string(address);
}

PrefixOutcome ipv6_prefix_of_reply(std::string_view reply, std::string_view interface,
                                   std::string* prefix) {
  const std::string_view address = trim_white_space(reply);
  if (!parse_ipv6(address)) return PrefixOutcome::kNoAddress;
  const std::string_view end = trim_white_space(interface);
  // Any stand-in prefix would make some interface identifier spell a valid
  // address ("::10") and overwrite a host's correct record with it.
  if (!address.ends_with(end)) return PrefixOutcome::kOtherAddress;
  *prefix = address.substr(0, address.size() - end.size());
  return PrefixOutcome::kFound;
}

Families families_needed(const DnsConfig& config) {
  Families needed{false, false};
  for (const DnsZone& zone : config.zones) {
    for (const DnsEntry& host : zone.dns_entries) {
      needed.ipv4 |= host.type4;
      needed.ipv6 |= host.type6;
    }
  }
  return needed;
}

Ips fetch_ips(const std::string& ipv6_interface, Families needed) {
  Ips ips;
  if (needed.ipv4) {
    std::optional<std::string> reply = ask(kIpv4EchoHost, "0.0.0.0", false);
    std::optional<std::string> ip4 = reply ? ipv4_of_reply(*reply) : std::nullopt;
    if (!ip4) unreachable("Could not fetch IP4, quitting\n");
    ips.ip4 = std::move(*ip4);
  }
  if (!needed.ipv6) return ips;
  std::optional<std::string> reply6 = ask(kIpv6EchoHost, ":", true);
  const PrefixOutcome outcome =
      reply6 ? ipv6_prefix_of_reply(*reply6, ipv6_interface, &ips.ip6) : PrefixOutcome::kNoAddress;
  if (outcome != PrefixOutcome::kFound) {
    if (outcome == PrefixOutcome::kOtherAddress) {
      warn("the IPv6 address " + json::quote(*reply6) + " does not end with ipv6_interface " +
           json::quote(ipv6_interface));
    }
    unreachable("Could not fetch IP6, quitting\n");
  }
  return ips;
}
