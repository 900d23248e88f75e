// The network's public addresses as the echo endpoints gave them: what
// discovery produces and reconciliation writes into the records.
#pragma once

#include <string>

#include "ipv6_prefix.h"

struct Ips {
  std::string ip4;  // the public IPv4 address, e.g. "198.51.100.7"
  Ipv6Prefix ip6;   // the IPv6 prefix, e.g. the groups 2001:db8:5:6
};
