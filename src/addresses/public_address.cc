// The ranges as tables, so that each is written once with its name.
#include "addresses/public_address.h"

#include <arpa/inet.h>

#include <cstdint>
#include <string_view>

#include "addresses/ip_text.h"

namespace {

// `first` is in host byte order and `bits` is the prefix length; the two texts only feed the
// message.
struct Range4 {
  uint32_t first;
  int bits;
  std::string_view text;
  std::string_view what;
};

// No two ranges overlap, so their order does not affect the answer. A new range needs its number,
// its length and its text to agree, as nothing derives one from another.
constexpr Range4 kNotPublic4[] = {
    {0x00000000, 8, "0.0.0.0/8", "an address of this network"},
    {0x0A000000, 8, "10.0.0.0/8", "a private address"},
    {0x7F000000, 8, "127.0.0.0/8", "a loopback address"},
    {0xA9FE0000, 16, "169.254.0.0/16", "a link-local address"},
    {0xAC100000, 12, "172.16.0.0/12", "a private address"},
    {0xC0000000, 24, "192.0.0.0/24", "an IETF protocol assignment"},
    {0xC0586300, 24, "192.88.99.0/24", "a retired 6to4 relay anycast address"},
    {0xC0A80000, 16, "192.168.0.0/16", "a private address"},
    {0xC6120000, 15, "198.18.0.0/15", "a benchmarking address"},
    {0xE0000000, 4, "224.0.0.0/4", "a multicast address"},
    {0xF0000000, 4, "240.0.0.0/4", "a reserved address"},
};

// Behind carrier-grade NAT the network shares its public address with
// others, and nothing from outside reaches it through records there.
constexpr uint32_t kSharedFirst = 0x64400000;  // 100.64.0.0/10
// Kept out of the table because its message is worded differently.
constexpr int kSharedBits = 10;

bool in_range(uint32_t address, uint32_t first, int bits) {
  return (address ^ first) >> (32 - bits) == 0;
}

struct Range6 {
  uint8_t first[16];
  int bits;
  std::string_view text;
  std::string_view what;
};

// Bytes not written out are zero. All these ranges lie outside 2000::/3, so they choose the
// wording of a refusal, not whether there is one.
constexpr Range6 kNamed6[] = {
    {{}, 128, "::/128", "the unspecified address"},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128, "::1/128", "the loopback address"},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96, "::ffff:0:0/96", "an IPv4-mapped address"},
    {{0xFC}, 7, "fc00::/7", "a unique local address"},
    {{0xFE, 0x80}, 10, "fe80::/10", "a link-local address"},
    {{0xFF}, 8, "ff00::/8", "a multicast address"},
};

bool in_range(const in6_addr& address, const uint8_t* first, int bits) {
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    // Whole bytes are compared first, then the rest of the prefix. For fe80::/10 the second byte
    // has 2 bits left and the mask is 0xC0, so 0xBF still matches 0x80 but 0xC0 does not.
    const int mask = bits >= 8 ? 0xFF : 0xFF << (8 - bits) & 0xFF;
    if ((address.s6_addr[i] ^ first[i]) & mask) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> not_public_ipv4(const in_addr& address) {
  // s_addr is in network order, while the table's numbers are in host order.
  const uint32_t host = ntohl(address.s_addr);
  if (in_range(host, kSharedFirst, kSharedBits)) {
    return address_text(address) +
           " is behind carrier-grade NAT (100.64.0.0/10): records there cannot reach this network";
  }
  for (const Range4& range : kNotPublic4) {
    if (in_range(host, range.first, range.bits)) {
      return address_text(address) + " is " + std::string(range.what) + " (" +
             std::string(range.text) + "), not a public one";
    }
  }
  return std::nullopt;
}

std::optional<std::string> not_public_ipv6(const in6_addr& address) {
  constexpr uint8_t kGlobal[16] = {0x20};  // 2000::/3
  // Unlike IPv4, which passes whatever no range names, IPv6 passes only this block: first bytes
  // 0x20 to 0x3F.
  if (in_range(address, kGlobal, 3)) return std::nullopt;
  for (const Range6& range : kNamed6) {
    if (in_range(address, range.first, range.bits)) {
      return address_text(address) + " is " + std::string(range.what) + " (" +
             std::string(range.text) + "), not a public one";
    }
  }
  return address_text(address) + " is not a public address (outside 2000::/3)";
}
