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

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>

#include "fatal.h"
#include "ips.h"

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

// The public IPv4 address that an echo reply holds, white space around it
// aside; none with *why saying what the reply holds instead: no address
// (its HTTP `status` and first bytes), an IPv6 address, or an address that
// is not public.
std::optional<std::string> ipv4_of_reply(long status, std::string_view reply, std::string* why);

// The same for a public IPv6 address.
std::optional<in6_addr> ipv6_of_reply(long status, std::string_view reply, std::string* why);

// The public IPv4 address in the ip= line of a trace page, its lines
// "key=value" of which the first of each key counts, when the page is
// `host`'s own (h=) and says warp=off; none with *why saying why not.
std::optional<std::string> ipv4_of_trace(long status, std::string_view page, std::string_view host,
                                         std::string* why);

// The same for a public IPv6 address.
std::optional<in6_addr> ipv6_of_trace(long status, std::string_view page, std::string_view host,
                                      std::string* why);
