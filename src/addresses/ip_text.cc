// inet_pton() reads a C string, so a text is first checked to hold no NUL
// byte: otherwise "198.51.100.7\0junk" would pass as an address.
#include "addresses/ip_text.h"

#include <arpa/inet.h>

namespace {

template <typename Address>
std::optional<Address> parse(int family, std::string_view text) {
  Address address;
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (::inet_pton(family, std::string(text).c_str(), &address) != 1) return std::nullopt;
  return address;
}

}  // namespace

std::optional<in_addr> parse_ipv4(std::string_view text) { return parse<in_addr>(AF_INET, text); }

std::optional<in6_addr> parse_ipv6(std::string_view text) {
  return parse<in6_addr>(AF_INET6, text);
}

std::string address_text(const in_addr& address) {
  char text[INET_ADDRSTRLEN];
  return ::inet_ntop(AF_INET, &address, text, sizeof text);
}

std::string address_text(const in6_addr& address) {
  char text[INET6_ADDRSTRLEN];
  return ::inet_ntop(AF_INET6, &address, text, sizeof text);
}
