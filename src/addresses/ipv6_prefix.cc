/*
 * Reads interface identifiers, cuts one off a full address to leave the prefix, and sets another
 * after that prefix. The work is done on arrays of eight 16-bit numbers, so letter case and zero
 * compression in the text make no difference. Identifiers sit at the right end of their array and
 * prefixes at the left, with `count` telling how many groups are meant. The usual path is
 * parse_interface_id(), then prefix_of() with the machine's own identifier, then host_address()
 * with the host's.
 */
#include "addresses/ipv6_prefix.h"

#include <algorithm>
#include <vector>

#include "addresses/ip_text.h"
#include "text/white_space.h"

namespace {

constexpr int kGroups = 8;
constexpr int kHostGroups = 4;  // below the /64 boundary

// 1 to 4 hexadecimal digits.
std::optional<uint16_t> parse_group(std::string_view text) {
  // Four digits make at most 0xFFFF, so the cast at the end loses nothing.
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<uint16_t>(value);
}

// The groups of `text` joined by ':'; none when one is empty or no group.
// An empty text has no groups.
std::optional<std::vector<uint16_t>> parse_groups(std::string_view text) {
  std::vector<uint16_t> groups;
  if (text.empty()) return groups;
  for (size_t begin = 0;;) {
    // Without a further ':' find() gives npos, which min() turns into the end of the text. After a
    // trailing ':' the next group is empty and refused, so "1:" gives none.
    const size_t end = std::min(text.find(':', begin), text.size());
    const std::optional<uint16_t> group = parse_group(text.substr(begin, end - begin));
    if (!group) return std::nullopt;
    groups.push_back(*group);
    if (end == text.size()) return groups;
    begin = end + 1;
  }
}

// `count` may exceed the number of groups: "::2" comes with one group and a count of 4, and the
// zeros already in the array make it 0:0:0:2. More than eight groups would start the copy before
// the array, so callers bound them first.
InterfaceId right_aligned(const std::vector<uint16_t>& groups, int count) {
  InterfaceId id;
  id.count = count;
  std::copy(groups.begin(), groups.end(), id.groups.end() - static_cast<long>(groups.size()));
  return id;
}

std::array<uint16_t, kGroups> groups_of(const in6_addr& address) {
  std::array<uint16_t, kGroups> groups{};
  for (int i = 0; i < kGroups; ++i) {
    // The bytes are in network order: 0x20 and 0x01 make 0x2001.
    groups[static_cast<size_t>(i)] =
        static_cast<uint16_t>(address.s6_addr[2 * i] << 8 | address.s6_addr[2 * i + 1]);
  }
  return groups;
}

}  // namespace

std::optional<InterfaceId> parse_interface_id(std::string_view text) {
  text = text::trim_white_space(text);
  const size_t gap = text.find("::");
  if (gap != std::string_view::npos) {
    const auto high = parse_groups(text.substr(0, gap));
    const auto low = parse_groups(text.substr(gap + 2));
    // The "::" must stand for at least one of the four groups, so "1:2:3::" passes and "1:2:3:4::"
    // does not. A second "::" leaves an empty group in the low part, which parse_groups() refuses.
    if (!high || !low || high->size() + low->size() >= kHostGroups) return std::nullopt;
    InterfaceId id = right_aligned(*low, kHostGroups);
    // The part before "::" starts at the /64 boundary, index 4: "1::4" fills indexes 4 and 7.
    std::copy(high->begin(), high->end(), id.groups.begin() + (kGroups - kHostGroups));
    return id;
  }
  if (text.starts_with(':')) text.remove_prefix(1);
  const auto groups = parse_groups(text);
  // A lone ':' is empty by now, and parse_groups() accepts an empty text, hence the check for no
  // groups. Eight would leave no room for a prefix.
  if (!groups || groups->empty() || groups->size() >= kGroups) return std::nullopt;
  return right_aligned(*groups, static_cast<int>(groups->size()));
}

int groups_after_prefix(const InterfaceId& own) { return std::max(kHostGroups, own.count); }

std::optional<Ipv6Prefix> prefix_of(const in6_addr& reply, const InterfaceId& own) {
  const std::array<uint16_t, kGroups> groups = groups_of(reply);
  const int prefix = kGroups - groups_after_prefix(own);
  for (int i = prefix; i < kGroups; ++i) {
    const size_t at = static_cast<size_t>(i);
    // For ":2" the prefix is four groups, so groups 4 to 6 must be 0 and group 7 must be 2.
    const uint16_t wanted = i >= kGroups - own.count ? own.groups[at] : 0;
    if (groups[at] != wanted) return std::nullopt;
  }
  Ipv6Prefix found;
  found.count = prefix;
  std::copy(groups.begin(), groups.begin() + prefix, found.groups.begin());
  return found;
}

std::string host_address(const Ipv6Prefix& prefix, const InterfaceId& host) {
  in6_addr address{};
  for (int i = 0; i < kGroups; ++i) {
    const size_t at = static_cast<size_t>(i);
    // The prefix is asked first, so the two counts must not add up to more than eight, or the
    // host's upper groups would be lost.
    const uint16_t group = i < prefix.count            ? prefix.groups[at]
                           : i >= kGroups - host.count ? host.groups[at]
                                                       : 0;
    address.s6_addr[2 * i] = static_cast<uint8_t>(group >> 8);
    address.s6_addr[2 * i + 1] = static_cast<uint8_t>(group & 0xFF);
  }
  return address_text(address);
}
