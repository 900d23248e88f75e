// IP addresses as text: whether a text is one address of its family, and the
// one form in which the provider stores an IPv6 address (RFC 5952: lower
// case, the longest run of zero groups compressed).
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>

// Whether the whole of `text` is a dotted-decimal IPv4 address.
bool is_ipv4_address(std::string_view text);

// The address that the whole of `text` spells, or none when it is not an
// IPv6 address (a zone index such as "%eth0" included).
std::optional<in6_addr> parse_ipv6(std::string_view text);

// `text` in RFC 5952 form when it is an IPv6 address; otherwise unchanged.
std::string canonical_ipv6(std::string_view text);
