// The addresses of one network interface, read from the kernel over
// rtnetlink (an RTM_GETADDR dump), not from any tool's output. Decoding the
// kernel's messages is apart from the socket, so that it can be fed bytes.
// Reads only; changes nothing on the machine.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One address of an interface as the kernel lists it: the interface's own
// (IFA_LOCAL where given, which on a point-to-point link differs from the
// peer's IFA_ADDRESS).
struct LinkAddress {
  int family = 0;              // AF_INET or AF_INET6
  std::vector<uint8_t> bytes;  // 4 or 16, network order
  uint8_t prefix_length = 0;
  uint8_t scope = 0;       // RT_SCOPE_*
  uint32_t flags = 0;      // IFA_F_*, all 32 bits where IFA_FLAGS is given
  uint32_t preferred = 0;  // preferred lifetime in seconds; UINT32_MAX: forever
};

// The outcome of decoding one buffer that a dump answered with.
enum class DumpPart {
  kMore,   // all messages read; the dump goes on in the next buffer
  kDone,   // the dump's end (NLMSG_DONE) was read
  kError,  // the kernel answered with an error, or a message is cut short
};

// Appends to *addresses each address of `family` on the interface numbered
// `index` that `buffer` holds; a message about another interface or family
// is passed over. On kError, *why says what went wrong.
DumpPart decode_address_dump(std::span<const uint8_t> buffer, int family, unsigned index,
                             std::vector<LinkAddress>* addresses, std::string* why);

// The addresses of `family` on the interface numbered `index`, in the
// kernel's order; false with *why naming the failing step.
bool read_link_addresses(int family, unsigned index, std::vector<LinkAddress>* addresses,
                         std::string* why);
