// What an echo service's reply and the provider's trace page say of the
// network's public address. A reply counts only when it is an address of the
// family asked for, and a public one: a captive portal or a broken service
// answers with a page, a private address or one of the other family, and a
// trace page must be the asked host's own and outside WARP.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>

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
