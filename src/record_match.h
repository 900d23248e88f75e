// When a listed record belongs to a configured host, and when it already
// holds the wanted content. The provider lists names in lower case without
// a trailing dot and AAAA contents in its own spelling, so both compare by
// what they mean rather than byte for byte.
#pragma once

#include <cstddef>
#include <string_view>

// Whether `a` and `b` are the same DNS name: equal but for ASCII letter case
// and one trailing dot on either.
bool same_dns_name(std::string_view a, std::string_view b);

// A hash of a name that agrees with same_dns_name().
size_t dns_name_hash(std::string_view name);

// Whether a listed record's content equals the wanted one: for AAAA records
// as addresses when both texts are IPv6 addresses, else byte for byte.
bool same_content(bool aaaa, std::string_view listed, std::string_view wanted);
