// Each service is one plain GET through the HTTP client. Whatever keeps a
// service from giving a public address (the request failing at any stage,
// its reply) is that service's failure, which the second service may make
// good; only the failure of both ends the run.
#include "address_discovery.h"

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "config.h"
#include "console.h"
#include "http/request.h"
#include "http/text_decoding.h"
#include "interface_address.h"
#include "ip_text.h"
#include "public_address.h"
#include "settings.h"
#include "text/quoting.h"
#include "white_space.h"

namespace {

[[noreturn]] void unreachable(std::string_view line) {
  print_line(line);
  std::_Exit(kUnreachableExitStatus);
}

// An address fits many times over; a longer reply is no address at all.
constexpr size_t kMaxReplyBytes = size_t{64} << 10;

// How much of a reply that is no address a diagnostic quotes: its start
// tells a page from an address.
constexpr size_t kQuotedBytes = 40;

struct Reply {
  long status = 0;
  std::string text;
};

// Where a service's failure happened, when a redirect led away from `url`.
std::string redirected_to(std::string_view url, std::string_view at) {
  return at == url ? "" : ", redirected to " + text::plain_or_quoted(at, text::kQuotedBytes);
}

// The reply of GET `url` as text, or none with *why saying why none came;
// *at is the URL that answered or failed.
// `stable_source` asks for the connection to leave from the machine's stable
// IPv6 address, the one that ends with ipv6_interface, even where temporary
// addresses are preferred.
std::optional<Reply> ask(const char* url, bool stable_source, std::string* why, std::string* at) {
  http::Request request{"GET", url, {}, false, {}, kMaxReplyBytes};
  request.prefer_public_source = stable_source;
  http::Response response;
  http::Error error;
  if (!http::send(request, &response, &error)) {
    *why = http::describe_line(error);
    *at = error.url;
    return std::nullopt;
  }
  *at = response.url;
  return Reply{response.status, http::decode_text(response.body, response.content_type)};
}

std::string no_address(long status, std::string_view reply, std::string_view family) {
  return "HTTP status " + std::to_string(status) + " and no " + std::string(family) +
         " address: " + text::quoted(reply, kQuotedBytes);
}

// The first public address that the services at `urls` give, judged by
// judge(status, text, &why); or the run ends with `line`, after one line on
// standard error naming each service and why it gave none.
template <typename Judge>
auto learn(std::span<const char* const> urls, std::string_view family, std::string_view line,
           bool stable_source, Judge judge) {
  std::string causes;
  for (const char* url : urls) {
    std::string why;
    std::string at;
    if (std::optional<Reply> reply = ask(url, stable_source, &why, &at)) {
      if (auto address = judge(reply->status, reply->text, &why)) return *address;
    }
    causes += (causes.empty() ? "" : "; ") + std::string(url) + redirected_to(url, at) + ": " + why;
  }
  warn("no public " + std::string(family) + " address: " + causes);
  unreachable(line);
}

// The address of `family` that the interface `name` holds, or the run ends
// with `line` after one line on standard error saying why there is none.
std::string from_interface(int family, const std::string& name, const std::string& ipv6_interface,
                           std::string_view family_name, std::string_view line) {
  InterfaceAddress found = interface_address(family, name, ipv6_interface);
  if (found.address) return *found.address;
  warn("no public " + std::string(family_name) + " address: " + found.cause);
  unreachable(line);
}

}  // namespace

std::optional<std::string> ipv4_of_reply(long status, std::string_view reply, std::string* why) {
  const std::string_view text = trim_white_space(reply);
  const std::optional<in_addr> address = parse_ipv4(text);
  if (!address) {
    *why = no_address(status, reply, "IPv4");
    return std::nullopt;
  }
  if (std::optional<std::string> refused = not_public_ipv4(*address)) {
    *why = std::move(*refused);
    return std::nullopt;
  }
  return std::string(text);
}

std::optional<in6_addr> ipv6_of_reply(long status, std::string_view reply, std::string* why) {
  const std::optional<in6_addr> address = parse_ipv6(trim_white_space(reply));
  if (!address) {
    *why = no_address(status, reply, "IPv6");
    return std::nullopt;
  }
  if (std::optional<std::string> refused = not_public_ipv6(*address)) {
    *why = std::move(*refused);
    return std::nullopt;
  }
  return address;
}

Families families_needed(const DnsConfig& config) {
  Families needed{false, false, config.ipv4_from_interface, config.ipv6_from_interface};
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
    ips.ip4 =
        needed.ipv4_from_interface
            ? from_interface(AF_INET, *needed.ipv4_from_interface, ipv6_interface, "IPv4",
                             "Could not fetch IP4, quitting\n")
            : learn(kIpv4EchoUrls, "IPv4", "Could not fetch IP4, quitting\n", false, ipv4_of_reply);
  }
  if (!needed.ipv6) return ips;
  const in6_addr address =
      needed.ipv6_from_interface
          ? *parse_ipv6(from_interface(AF_INET6, *needed.ipv6_from_interface, ipv6_interface,
                                       "IPv6", "Could not fetch IP6, quitting\n"))
          : learn(kIpv6EchoUrls, "IPv6", "Could not fetch IP6, quitting\n", true, ipv6_of_reply);
  // The load checked the identifier of a run that wants AAAA records.
  const std::optional<InterfaceId> own = parse_interface_id(ipv6_interface);
  const std::optional<Ipv6Prefix> prefix = own ? prefix_of(address, *own) : std::nullopt;
  if (!prefix) {
    warn("the IPv6 address " + text::quoted(address_text(address)) +
         " does not end with ipv6_interface " + text::quoted(ipv6_interface));
    unreachable("Could not fetch IP6, quitting\n");
  }
  ips.ip6 = *prefix;
  return ips;
}
