// Learning the network's public addresses from the two echo endpoints: the
// IPv4 address as it is, and the IPv6 prefix, which is the IPv6 address with
// this machine's own interface identifier cut off its end. An endpoint that
// cannot be reached, or whose reply is no address, ends the run with status
// 75 and one line on standard output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fatal.h"
#include "ips.h"

struct DnsConfig;

// Exit status when an echo endpoint cannot be reached: a temporary failure.
inline constexpr int kUnreachableExitStatus = kTemporaryExitStatus;

// The address families that the configured hosts need.
struct Families {
  bool ipv4 = true;  // some host has type4
  bool ipv6 = true;  // some host has type6
};
Families families_needed(const DnsConfig& config);

// Asks the IPv4 endpoint, then the IPv6 endpoint, each only when its family
// is `needed`; a field that is not needed stays empty. An endpoint that gives
// no address (a reply beyond 64 KiB included), or an IPv6 address that does
// not end with `ipv6_interface`, exits with kUnreachableExitStatus (the latter
// with a line on standard error that names both). Stops the run when an
// answer's body cannot be read.
Ips fetch_ips(const std::string& ipv6_interface, Families needed);

// The IPv4 address an echo reply holds, or none when the reply, trimmed, is
// not a dotted-decimal IPv4 address.
std::optional<std::string> ipv4_of_reply(std::string_view reply);

enum class PrefixOutcome {
  kFound,
  kNoAddress,     // the reply, trimmed, is no IPv6 address
  kOtherAddress,  // it is one, but it does not end with the interface identifier
};

// The IPv6 prefix an echo reply gives, into *prefix: the reply, trimmed of
// white space, without `interface` (likewise trimmed) at its end.
PrefixOutcome ipv6_prefix_of_reply(std::string_view reply, std::string_view interface,
                                   std::string* prefix);
