// Learning the network's public addresses from the echo services, or from
// the machine's own interface where config.json names one: the IPv4 address
// as it is, and the IPv6 prefix, which is the IPv6 address with this
// machine's own interface identifier cut off its end. Each family has two
// services; the second is asked when the first gives no public address. When
// neither does, or the named interface holds no address that counts, the run
// ends with status 75, one line on standard output and one on standard error
// that says why.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>

#include "fatal.h"
#include "ips.h"

struct DnsConfig;

// Exit status when no echo service gives an address: a temporary failure.
inline constexpr int kUnreachableExitStatus = kTemporaryExitStatus;

// The address families that the configured hosts need.
struct Families {
  bool ipv4 = true;  // some host has type4
  bool ipv6 = true;  // some host has type6
  // The interfaces that a family is read from instead of the echo services.
  std::optional<std::string> ipv4_from_interface, ipv6_from_interface;
};
Families families_needed(const DnsConfig& config);

// Asks for the IPv4 address, then the IPv6 address, each only when its
// family is `needed`, and of its interface where `needed` names one; a
// field that is not needed stays empty. A family whose services give no
// public address (a failed request, a reply beyond 64 KiB or that is no
// address, a private one), or an IPv6 address that does not end with
// `ipv6_interface`, exits with kUnreachableExitStatus; the latter without
// asking the second service, since the address is this network's.
Ips fetch_ips(const std::string& ipv6_interface, Families needed);

// The public IPv4 address that an echo reply holds, white space around it
// aside; none with *why saying what the reply holds instead: no address
// (its HTTP `status` and first bytes), or an address that is not public.
std::optional<std::string> ipv4_of_reply(long status, std::string_view reply, std::string* why);

// The same for a public IPv6 address.
std::optional<in6_addr> ipv6_of_reply(long status, std::string_view reply, std::string* why);
