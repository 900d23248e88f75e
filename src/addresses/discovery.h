// Learning the network's public addresses from the echo services, or from
// the machine's own interface where config.json names one: the IPv4 address
// as it is, and the IPv6 prefix, which is the IPv6 address with this
// machine's own interface identifier cut off its end. Each family has three
// services, each asked only when the one before gives no public address of
// the family, and each wanted family is learnt whatever became of the other.
// A family that none gives, or whose named interface holds no address that
// counts, is left out of the run, with one line on standard error that says
// why; when no wanted family is given, the run ends with status 75 and one
// line on standard output.
#pragma once

#include <optional>
#include <string>

#include "addresses/ips.h"
#include "fatal.h"

struct DnsConfig;

// Exit status when no echo service gives an address: a temporary failure.
inline constexpr int kUnreachableExitStatus = kTemporaryExitStatus;

// What discovery is asked for: the families that the configured hosts
// need, and the interfaces that a family is read from instead of the echo
// services.
struct Wanted {
  Families families;
  std::optional<std::string> ipv4_from_interface, ipv6_from_interface;
};
Wanted families_needed(const DnsConfig& config);

// Asks for the IPv4 address, then the IPv6 address, each only when its
// family is wanted, and of its interface where `wanted` names one; a field
// that is not wanted stays empty. A family whose sources give no public
// address (a failed request, a reply beyond 64 KiB or that is no address, a
// private one, one of the other family; an interface without one), or an
// IPv6 address that does not end with `ipv6_interface`, is `missing`; the
// latter without asking the next service, since the address is this
// network's. When every wanted family is missing, exits with
// kUnreachableExitStatus.
Ips fetch_ips(const std::string& ipv6_interface, const Wanted& wanted);
