// A family's address read from one of the machine's own network interfaces,
// for networks where the interface holds the public address (most IPv6, a
// PPP link) or where no echo service can be reached. Asks no one over the
// network. The rules that pick the address are pure functions of the
// kernel's list, apart from the reading, so that a table can test them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addresses/ipv6_prefix.h"
#include "addresses/netlink.h"

// The first primary IPv4 address of `listed` that passes the public-address
// check, as text; none with *cause naming the interface `name` and what it
// holds instead.
std::optional<std::string> pick_ipv4(const std::vector<LinkAddress>& listed, std::string_view name,
                                     std::string* cause);

// The IPv6 address of `listed` that counts and has the longest preferred
// lifetime (the first such, on a tie), as text. An address counts when it
// has global scope, passes the public-address check (so lies in 2000::/3),
// is not temporary, deprecated, tentative or failed duplicate address
// detection, and ends with this machine's identifier `own`, as a prefix is
// cut off it. None with *cause as for pick_ipv4().
std::optional<std::string> pick_ipv6(const std::vector<LinkAddress>& listed, const InterfaceId& own,
                                     std::string_view name, std::string* cause);

// The address of `family` (AF_INET or AF_INET6) that the interface `name`
// holds by the rules above, or its absence's cause: the interface does not
// exist, the kernel's list could not be read, or no address counts. For
// IPv6, `ipv6_interface` is the configured identifier, already checked.
struct InterfaceAddress {
  std::optional<std::string> address;
  std::string cause;  // when there is no address
};
InterfaceAddress interface_address(int family, const std::string& name,
                                   const std::string& ipv6_interface);
