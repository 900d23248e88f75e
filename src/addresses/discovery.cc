// Each service is one plain GET through the HTTP client. Whatever keeps a
// service from giving a public address of its family (the request failing at
// any stage, its reply) is that service's failure, which the next service
// may make good; only the failure of all three leaves the family out.
#include "addresses/discovery.h"

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "addresses/echo_reply.h"
#include "addresses/interface.h"
#include "addresses/ip_text.h"
#include "config.h"
#include "console.h"
#include "http/request.h"
#include "http/text_decoding.h"
#include "http/url.h"
#include "settings.h"
#include "text/quoting.h"

namespace {

// An address fits many times over; a longer reply is no address at all.
constexpr size_t kMaxReplyBytes = size_t{64} << 10;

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
std::optional<Reply> ask(const http::Request& request, std::string* why, std::string* at) {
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

// What one family's discovery asks and how it judges the answers.
struct FamilyWay {
  std::string_view name;                   // "IPv4"
  std::span<const char* const> echo_urls;  // asked first, in order
  const char* trace_url;                   // asked last, over a connection of the family
  http::IpVersion version;
  // The connection leaves from the machine's stable IPv6 address, the one
  // that ends with ipv6_interface, even where temporary addresses are
  // preferred.
  bool stable_source;
};

const FamilyWay kIpv4Way{"IPv4", kIpv4EchoUrls, kIpv4ThirdEchoUrl, http::IpVersion::kV4, false};
const FamilyWay kIpv6Way{"IPv6", kIpv6EchoUrls, kIpv6ThirdEchoUrl, http::IpVersion::kV6, true};

std::string host_of(const char* url) {
  http::ParsedUrl parsed = http::parse_url(url, 0);
  return parsed ? http::url_part(parsed.get(), CURLUPART_HOST) : "";
}

// The first public address that the family's services give, judged by
// judge(status, text, &why) for an echo and by trace(status, text, host,
// &why) for the trace page; or none with *why naming each service and why
// it gave none.
template <typename Judge, typename Trace>
auto learn(const FamilyWay& way, Judge judge, Trace trace, std::string* why_none)
    -> decltype(judge(0L, std::string_view(), why_none)) {
  std::string causes;
  auto attempt = [&](const char* url, http::IpVersion version, auto read) {
    http::Request request{"GET", url, {}, false, {}, kMaxReplyBytes};
    request.prefer_public_source = way.stable_source;
    request.ip_version = version;
    std::string why;
    std::string at;
    decltype(judge(0L, std::string_view(), why_none)) address;
    if (std::optional<Reply> reply = ask(request, &why, &at)) address = read(*reply, &why);
    if (!address) {
      causes +=
          (causes.empty() ? "" : "; ") + std::string(url) + redirected_to(url, at) + ": " + why;
    }
    return address;
  };
  for (const char* url : way.echo_urls) {
    auto address = attempt(url, http::IpVersion::kAny, [&](const Reply& r, std::string* why) {
      return judge(r.status, r.text, why);
    });
    if (address) return address;
  }
  const std::string host = host_of(way.trace_url);
  auto address = attempt(way.trace_url, way.version, [&](const Reply& r, std::string* why) {
    return trace(r.status, r.text, host, why);
  });
  if (!address) *why_none = "no public " + std::string(way.name) + " address: " + causes;
  return address;
}

// The address of `family` that the interface `name` holds, or none with
// *why_none saying why there is none.
std::optional<std::string> from_interface(int family, const std::string& name,
                                          const std::string& ipv6_interface,
                                          std::string_view family_name, std::string* why_none) {
  InterfaceAddress found = interface_address(family, name, ipv6_interface);
  if (!found.address) {
    *why_none = "no public " + std::string(family_name) + " address: " + found.cause;
  }
  return found.address;
}

}  // namespace

Wanted families_needed(const DnsConfig& config) {
  Wanted needed{{false, false}, config.ipv4_from_interface, config.ipv6_from_interface};
  for (const DnsZone& zone : config.zones) {
    for (const DnsEntry& host : zone.dns_entries) {
      needed.families.ipv4 |= host.type4;
      needed.families.ipv6 |= host.type6;
    }
  }
  return needed;
}

Ips fetch_ips(const std::string& ipv6_interface, const Wanted& wanted) {
  const Families& needed = wanted.families;
  Ips ips;
  std::string why4;
  std::string why6;
  if (needed.ipv4) {
    const std::optional<std::string> address =
        wanted.ipv4_from_interface
            ? from_interface(AF_INET, *wanted.ipv4_from_interface, ipv6_interface, "IPv4", &why4)
            : learn(kIpv4Way, ipv4_of_reply, ipv4_of_trace, &why4);
    if (address) ips.ip4 = *address;
    ips.missing.ipv4 = !address;
  }
  if (needed.ipv6) {
    std::optional<in6_addr> address;
    if (!wanted.ipv6_from_interface) {
      address = learn(kIpv6Way, ipv6_of_reply, ipv6_of_trace, &why6);
    } else if (const std::optional<std::string> text = from_interface(
                   AF_INET6, *wanted.ipv6_from_interface, ipv6_interface, "IPv6", &why6)) {
      address = parse_ipv6(*text);
    }
    // The load checked the identifier of a run that wants AAAA records.
    const std::optional<InterfaceId> own = parse_interface_id(ipv6_interface);
    const std::optional<Ipv6Prefix> prefix =
        address && own ? prefix_of(*address, *own) : std::nullopt;
    if (address && !prefix) {
      why6 = "the IPv6 address " + text::quoted(address_text(*address)) +
             " does not end with ipv6_interface " + text::quoted(ipv6_interface);
    }
    if (prefix) ips.ip6 = *prefix;
    ips.missing.ipv6 = !prefix;
  }
  const bool none = (!needed.ipv4 || ips.missing.ipv4) && (!needed.ipv6 || ips.missing.ipv6);
  if (none && (needed.ipv4 || needed.ipv6)) {
    if (ips.missing.ipv4) warn(why4);
    if (ips.missing.ipv6) warn(why6);
    print_line(ips.missing.ipv4 ? "Could not fetch IP4, quitting\n"
                                : "Could not fetch IP6, quitting\n");
    std::_Exit(kUnreachableExitStatus);
  }
  if (ips.missing.ipv4) warn(why4 + "; the A records are left as they are");
  if (ips.missing.ipv6) warn(why6 + "; the AAAA records are left as they are");
  return ips;
}
