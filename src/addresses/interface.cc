// Each address the interface holds is judged in turn; the reasons of those
// that do not count make the cause, so that the user sees what the
// interface holds and why none of it was taken.
#include "addresses/interface.h"

#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "addresses/ip_text.h"
#include "addresses/public_address.h"
#include "text/quoting.h"

namespace {

in_addr ipv4_of(const LinkAddress& listed) {
  in_addr address{};
  if (listed.bytes.size() == sizeof address)
    std::memcpy(&address, listed.bytes.data(), sizeof address);
  return address;
}

// As for IPv4, with 16 bytes. A wrong length leaves "::", which lies outside 2000::/3 and so does
// not count.
in6_addr ipv6_of(const LinkAddress& listed) {
  in6_addr address{};
  if (listed.bytes.size() == sizeof address)
    std::memcpy(&address, listed.bytes.data(), sizeof address);
  return address;
}

// Why the IPv6 address `listed` does not count, or "" when it does.
std::string refused_ipv6(const LinkAddress& listed, const InterfaceId& own) {
  const in6_addr address = ipv6_of(listed);
  const std::string shown = address_text(address);
  // The first rule that fails gives the reason, so the order matters. With this check ahead of the
  // scope, fe80::1 is called link-local, not merely "not of global scope".
  if (std::optional<std::string> refused = not_public_ipv6(address)) return *refused;
  if (listed.scope != RT_SCOPE_UNIVERSE) return shown + " is not of global scope";
  // The kernel can set the tentative flag together with this one, so the failure is tested first;
  // otherwise it would be reported as a mere wait.
  if (listed.flags & IFA_F_DADFAILED) return shown + " failed duplicate address detection";
  if (listed.flags & IFA_F_TENTATIVE) return shown + " is tentative";
  if (listed.flags & IFA_F_TEMPORARY) return shown + " is temporary";
  if (listed.flags & IFA_F_DEPRECATED) return shown + " is deprecated";
  // Only whether a prefix comes out matters here. With `own` read from ":2", 2001:db8:1:1::99 is
  // refused, as its last group is 99.
  if (!prefix_of(address, own)) return shown + " does not end with ipv6_interface";
  return "";
}

std::string refused_ipv4(const LinkAddress& listed) {
  const in_addr address = ipv4_of(listed);
  // The kernel headers give IFA_F_SECONDARY and IFA_F_TEMPORARY the same bit, so the flag has to
  // be read by family: refused_ipv6() calls it temporary.
  if (listed.flags & IFA_F_SECONDARY) return address_text(address) + " is a secondary address";
  return not_public_ipv4(address).value_or("");
}

std::string none_counts(std::string_view name, std::string_view family,
                        const std::string& reasons) {
  const std::string shown = text::plain_or_quoted(name);
  // No reasons means an empty list: both callers add one for each address they refuse, and come
  // here only when none was taken.
  if (reasons.empty()) return shown + " holds no " + std::string(family) + " address";
  return shown + " holds no " + std::string(family) + " address that counts: " + reasons;
}

void add_reason(std::string* reasons, const std::string& reason) {
  *reasons += (reasons->empty() ? "" : "; ") + reason;
}

}  // namespace

std::optional<std::string> pick_ipv4(const std::vector<LinkAddress>& listed, std::string_view name,
                                     std::string* cause) {
  std::string reasons;
  for (const LinkAddress& address : listed) {
    const std::string refused = refused_ipv4(address);
    // The kernel's order decides, and *cause is left untouched on success.
    if (refused.empty()) return address_text(ipv4_of(address));
    add_reason(&reasons, refused);
  }
  *cause = none_counts(name, "IPv4", reasons);
  return std::nullopt;
}

std::optional<std::string> pick_ipv6(const std::vector<LinkAddress>& listed, const InterfaceId& own,
                                     std::string_view name, std::string* cause) {
  const LinkAddress* best = nullptr;
  std::string reasons;
  // The whole list is read, since a later address may have longer to live. The strict comparison
  // keeps the first on a tie: lifetimes 600, 7200 and 3600 pick the second, two equal ones the
  // first. `best` points into `listed`, which does not change meanwhile.
  for (const LinkAddress& address : listed) {
    const std::string refused = refused_ipv6(address, own);
    if (!refused.empty()) {
      add_reason(&reasons, refused);
    } else if (best == nullptr || address.preferred > best->preferred) {
      best = &address;
    }
  }
  if (best != nullptr) return address_text(ipv6_of(*best));
  *cause = none_counts(name, "IPv6", reasons);
  return std::nullopt;
}

InterfaceAddress interface_address(int family, const std::string& name,
                                   const std::string& ipv6_interface) {
  InterfaceAddress found;
  const unsigned index = if_nametoindex(name.c_str());
  if (index == 0) {
    found.cause = errno == ENODEV ? "there is no interface " + text::plain_or_quoted(name)
                                  : "the interface " + text::plain_or_quoted(name) +
                                        " could not be looked up: " + std::strerror(errno);
    return found;
  }
  std::vector<LinkAddress> listed;
  std::string why;
  // An interface without addresses is not a failure here: the list stays empty and the pick below
  // words the cause.
  if (!read_link_addresses(family, index, &listed, &why)) {
    found.cause = "the addresses of " + text::plain_or_quoted(name) + " could not be read: " + why;
    return found;
  }
  if (family == AF_INET) {
    found.address = pick_ipv4(listed, name, &found.cause);
  } else {
    // The load checked the identifier of a run that wants AAAA records.
    const InterfaceId own = parse_interface_id(ipv6_interface).value_or(InterfaceId{});
    // Had the identifier not parsed, `own` would have no groups, and prefix_of() would then want
    // the low four groups all zero.
    found.address = pick_ipv6(listed, own, name, &found.cause);
  }
  return found;
}
