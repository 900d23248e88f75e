// Whether an address an echo service reported can be the network's public
// address. A captive portal, a broken middlebox or a broken echo answers
// with private, loopback, link-local or multicast addresses; records
// pointing there reach nothing, so such an answer counts as none.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>

// Why `address` is no public IPv4 address ("10.1.2.3 is a private address
// (10.0.0.0/8)"), or none when it may be one. The documentation ranges pass.
std::optional<std::string> not_public_ipv4(const in_addr& address);

// The same for IPv6: every address outside 2000::/3 is refused.
std::optional<std::string> not_public_ipv6(const in6_addr& address);
