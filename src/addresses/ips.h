// The network's public addresses as discovery found them: what reconciliation
// writes into the records, and the families it found none of.
#pragma once

#include <string>

#include "addresses/ipv6_prefix.h"

// A flag for each address family.
struct Families {
  bool ipv4 = true;
  bool ipv6 = true;
};

struct Ips {
  std::string ip4;  // the public IPv4 address, e.g. "198.51.100.7"
  Ipv6Prefix ip6;   // the IPv6 prefix, e.g. the groups 2001:db8:5:6
  // The families that some host wants and that no source gave an address
  // of: their records are left as they are.
  Families missing{false, false};
};
