/*
 * Both name functions strip one trailing dot and fold ASCII case, so names that compare equal also
 * hash equal and can share a hash table entry.
 */
#include "record_match.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "addresses/ip_text.h"
#include "text/ascii.h"

namespace {

std::string_view without_trailing_dot(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

}  // namespace

bool same_dns_name(std::string_view a, std::string_view b) {
  return text::equals_ignoring_case(without_trailing_dot(a), without_trailing_dot(b));
}

size_t dns_name_hash(std::string_view name) {
  // FNV-1a over the lower-cased bytes.
  uint64_t hash = 14695981039346656037ull;
  for (char c : without_trailing_dot(name)) {
    // The cast keeps a byte above 0x7F from sign-extending into the upper bits of the hash.
    hash = (hash ^ static_cast<unsigned char>(text::ascii_fold(c))) * 1099511628211ull;
  }
  return static_cast<size_t>(hash);
}

bool same_content(bool aaaa, std::string_view listed, std::string_view wanted) {
  // Equal text settles it without parsing, so two identical AAAA contents match even when neither
  // is an address.
  if (listed == wanted) return true;
  if (!aaaa) return false;
  const std::optional<in6_addr> a = parse_ipv6(listed);
  const std::optional<in6_addr> b = parse_ipv6(wanted);
  return a && b && std::memcmp(a->s6_addr, b->s6_addr, sizeof a->s6_addr) == 0;
}
