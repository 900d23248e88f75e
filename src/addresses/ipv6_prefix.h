// The IPv6 half of a run's addresses, by whole 16-bit groups: this machine's
// own interface identifier, cut off the echo reply, leaves the network's
// prefix; each host's identifier after that prefix makes the host's address.
// Working on groups rather than text keeps a cut from falling inside a group
// or leaving a stray colon.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An interface identifier: the last `count` groups of an address, 1 to 7.
struct InterfaceId {
  std::array<uint16_t, 8> groups{};  // right-aligned: the last `count` are the identifier
  int count = 0;
};

// Reads an identifier, white space around it aside: 1 to 7 groups of 1 to 4
// hexadecimal digits joined by ':', one leading ':' allowed (":2" is one
// group), or a text with "::" in it, which covers exactly the low four groups
// ("::2" is 0:0:0:2, "1::4" is 1:0:0:4). None for anything else: eight
// groups or more, a second "::", an empty group, a dotted quad, a zone index.
std::optional<InterfaceId> parse_interface_id(std::string_view text);

// The network's prefix: the first `count` groups of `groups`.
struct Ipv6Prefix {
  std::array<uint16_t, 8> groups{};
  int count = 0;
};

// How many groups a host's identifier may cover after the prefix that
// `own` leaves: the low four, or all that `own` covers when it covers more.
int groups_after_prefix(const InterfaceId& own);

// The prefix that `reply` gives under this machine's identifier `own`: the
// reply's groups before the /64 boundary, or before `own` where that covers
// more than four groups. None when the reply does not end with `own`: its
// last groups must equal `own`'s, and where `own` covers fewer than four,
// the groups between it and the boundary must be zero, so that ":2" matches
// "...:6::2" and not "...:2345:2".
std::optional<Ipv6Prefix> prefix_of(const in6_addr& reply, const InterfaceId& own);

// A host's address: the prefix, then the host's identifier in the last
// groups, zeros between, in RFC 5952 text. `host` covers no more than the
// groups the prefix leaves.
std::string host_address(const Ipv6Prefix& prefix, const InterfaceId& host);
