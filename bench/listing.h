// Listing answers shaped like the provider's, for the benchmarks: every
// record with the members the program keeps and those the provider sends
// beside them, a mix of types, names outside ASCII (raw and escaped) and
// escaped texts.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// Records come in pairs that share a name: most pairs are an A and an AAAA
// record, every fifth a CNAME and a TXT or MX record.
std::string record_name(size_t pair);  // as it reads after decoding

inline constexpr char kIp4[] = "198.51.100.7";
inline constexpr char kIp6Prefix[] = "2001:db8:5:6:";
inline constexpr char kInterface[] = "0:0:0:10";
inline constexpr char kZoneId[] = "023e105f4ecef8ad9ca31a8372d0c353";

// A whole listing body of `records` records. The address records hold the
// addresses above, except those of every tenth pair, which are stale.
std::string listing_body(size_t records);

}  // namespace bench
