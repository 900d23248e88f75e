// inet_pton() reads a C string, so a text is first checked to hold no NUL
// byte: otherwise "198.51.100.7\0junk" would pass as an address.
#include "ip_text.h"

#include <arpa/inet.h>

namespace {

bool parse(int family, std::string_view text, void* address) {
  if (text.find('\0') != std::string_view::npos) return false;
  return ::inet_pton(family, std::string(text).c_str(), address) == 1;
}

}  // namespace

bool is_ipv4_address(std::string_view text) {
  in_addr address;
  return parse(AF_INET, text, &address);
}

std::optional<in6_addr> parse_ipv6(std::string_view text) {
  in6_addr address;
  if (!parse(AF_INET6, text, &address)) return std::nullopt;
  return address;
}

std::string canonical_ipv6(std::string_view text) {
  const std::optional<in6_addr> address = parse_ipv6(text);
  char written[INET6_ADDRSTRLEN];
  if (!address || ::inet_ntop(AF_INET6, &*address, written, sizeof written) == nullptr) {
    return std::string(text);
  }
  return written;
}
