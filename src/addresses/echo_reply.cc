#include "addresses/echo_reply.h"

#include <cstddef>

#include "addresses/ip_text.h"
#include "addresses/public_address.h"
#include "text/quoting.h"
#include "text/white_space.h"

namespace {

// How much of a reply that is no address a diagnostic quotes: its start
// tells a page from an address.
constexpr size_t kQuotedBytes = 40;

std::string no_address(long status, std::string_view reply, std::string_view family) {
  return "HTTP status " + std::to_string(status) + " and no " + std::string(family) +
         " address: " + text::quoted(reply, kQuotedBytes);
}

// Each family's rules, by the type of its address, so that one judge
// serves both.
template <typename Address>
struct FamilyRules;
template <>
struct FamilyRules<in_addr> {
  using Other = in6_addr;
  static constexpr std::string_view kName = "IPv4";
  static constexpr auto parse = parse_ipv4;
  static constexpr auto not_public = not_public_ipv4;
};
template <>
struct FamilyRules<in6_addr> {
  using Other = in_addr;
  static constexpr std::string_view kName = "IPv6";
  static constexpr auto parse = parse_ipv6;
  static constexpr auto not_public = not_public_ipv6;
};

// The address of `text`'s own family, public; else none with *why.
// `no_address_why` tells a text that holds no address at all.
template <typename Address>
std::optional<Address> public_of(std::string_view text, const std::string& no_address_why,
                                 std::string* why) {
  using Rules = FamilyRules<Address>;
  using OtherRules = FamilyRules<typename Rules::Other>;
  const std::optional<Address> address = Rules::parse(text);
  if (!address) {
    const std::optional<typename Rules::Other> other = OtherRules::parse(text);
    *why = other ? address_text(*other) + " is an " + std::string(OtherRules::kName) +
                       " address, not an " + std::string(Rules::kName) + " one"
                 : no_address_why;
    return std::nullopt;
  }
  if (std::optional<std::string> refused = Rules::not_public(*address)) {
    *why = std::move(*refused);
    return std::nullopt;
  }
  return address;
}

// The value of the first line "<key>=..." of a trace page, without a
// carriage return at its end; none when no line has the key.
std::optional<std::string_view> trace_value(std::string_view page, std::string_view key) {
  while (!page.empty()) {
    const size_t end = page.find('\n');
    std::string_view line = page.substr(0, end);
    page = end == std::string_view::npos ? std::string_view() : page.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

// The address that the trace page of `host` gives in its ip= line.
template <typename Address>
std::optional<Address> of_trace(long status, std::string_view page, std::string_view host,
                                std::string_view family, std::string* why) {
  const std::optional<std::string_view> h = trace_value(page, "h");
  const std::optional<std::string_view> warp = trace_value(page, "warp");
  const std::optional<std::string_view> ip = trace_value(page, "ip");
  if (!h || !warp || !ip) {
    *why = "HTTP status " + std::to_string(status) +
           " and no trace page: " + text::quoted(page, kQuotedBytes);
    return std::nullopt;
  }
  if (*h != host) {
    *why = "the trace page is of " + text::quoted(*h) + ", not of " + std::string(host);
    return std::nullopt;
  }
  if (*warp != "off") {
    *why = "the trace page says warp=" + text::quoted(*warp) +
           ": its ip= is the WARP network's, not this network's";
    return std::nullopt;
  }
  return public_of<Address>(
      *ip,
      "the trace page's ip= holds no " + std::string(family) + " address: " + text::quoted(*ip),
      why);
}

}  // namespace

std::optional<std::string> ipv4_of_reply(long status, std::string_view reply, std::string* why) {
  const std::string_view text = text::trim_white_space(reply);
  if (!public_of<in_addr>(text, no_address(status, reply, "IPv4"), why)) return std::nullopt;
  return std::string(text);
}

std::optional<in6_addr> ipv6_of_reply(long status, std::string_view reply, std::string* why) {
  return public_of<in6_addr>(text::trim_white_space(reply), no_address(status, reply, "IPv6"), why);
}

std::optional<std::string> ipv4_of_trace(long status, std::string_view page, std::string_view host,
                                         std::string* why) {
  const std::optional<in_addr> address = of_trace<in_addr>(status, page, host, "IPv4", why);
  if (!address) return std::nullopt;
  return address_text(*address);
}

std::optional<in6_addr> ipv6_of_trace(long status, std::string_view page, std::string_view host,
                                      std::string* why) {
  return of_trace<in6_addr>(status, page, host, "IPv6", why);
}
