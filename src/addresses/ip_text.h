// IP addresses as text: the address a whole text spells, and the one form in
// which the provider stores an IPv6 address (RFC 5952: lower case, the
// longest run of zero groups compressed).
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>

// The address that the whole of `text` spells in dotted decimal, or none.
std::optional<in_addr> parse_ipv4(std::string_view text);

// The address that the whole of `text` spells, or none when it is not an
// IPv6 address (a zone index such as "%eth0" included).
std::optional<in6_addr> parse_ipv6(std::string_view text);

// The address as text; an IPv6 address in RFC 5952 form.
std::string address_text(const in_addr& address);
std::string address_text(const in6_addr& address);
