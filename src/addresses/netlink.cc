// One RTM_GETADDR dump over a NETLINK_ROUTE socket, read buffer by buffer.
// The kernel's messages are walked with bounds checked against the buffer,
// so that a short or odd message is an error, never a read past its end.
#include "addresses/netlink.h"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The bytes in the buffer need not be aligned for T, so they are copied, not cast. The caller must
// have checked that sizeof(T) bytes are there.
template <typename T>
T read_as(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The address that one RTM_NEWADDR message's attributes give, into *out.
void read_attributes(std::span<const uint8_t> attributes, LinkAddress* out) {
  // Both are gathered before choosing, so the order of the attributes does not matter. On a
  // point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL the interface's own, so
  // the local one wins below wherever it is given.
  std::vector<uint8_t> address, local;
  while (attributes.size() >= sizeof(rtattr)) {
    const auto attribute = read_as<rtattr>(attributes.data());
    // The length includes the attribute's own header. A smaller one would make the subtraction
    // below wrap round, and a larger one would reach past the message.
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > attributes.size()) return;
    const std::span<const uint8_t> payload =
        attributes.subspan(RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0));
    switch (attribute.rta_type) {
      case IFA_ADDRESS: address.assign(payload.begin(), payload.end()); break;
      case IFA_LOCAL: local.assign(payload.begin(), payload.end()); break;
      case IFA_FLAGS:
        // These 32 bits replace the 8 from the message header, which have no room for newer flags
        // such as IFA_F_MANAGETEMPADDR (0x100).
        if (payload.size() >= sizeof(uint32_t)) out->flags = read_as<uint32_t>(payload.data());
        break;
      case IFA_CACHEINFO:
        if (payload.size() >= sizeof(ifa_cacheinfo)) {
          out->preferred = read_as<ifa_cacheinfo>(payload.data()).ifa_prefered;
        }
        break;
      default: break;
    }
    // Attributes start at multiples of four bytes, but the last may come without its padding: a
    // length of 5 moves on by 8, or by what is left if that is less.
    attributes =
        attributes.subspan(std::min<size_t>(RTA_ALIGN(attribute.rta_len), attributes.size()));
  }
  out->bytes = local.empty() ? address : local;
}

}  // namespace

// Appends to *addresses, so the parts of one dump add up over several calls; addresses decoded
// before an error stay in it.
DumpPart decode_address_dump(std::span<const uint8_t> buffer, int family, unsigned index,
                             std::vector<LinkAddress>* addresses, std::string* why) {
  while (!buffer.empty()) {
    if (buffer.size() < sizeof(nlmsghdr)) {
      *why = "a netlink message is cut short";
      return DumpPart::kError;
    }
    const auto header = read_as<nlmsghdr>(buffer.data());
    // nlmsg_len counts the header too, so this bounds the body from both sides before it is cut
    // out.
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > buffer.size()) {
      *why = "a netlink message is cut short";
      return DumpPart::kError;
    }
    const std::span<const uint8_t> body =
        buffer.subspan(NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
    if (header.nlmsg_type == NLMSG_DONE) return DumpPart::kDone;
    if (header.nlmsg_type == NLMSG_ERROR) {
      // The kernel sends the error as a negative errno, so it is negated for strerror(). A body
      // too short to hold one is reported as EPROTO.
      const int error = body.size() >= sizeof(int) ? -read_as<int>(body.data()) : EPROTO;
      *why = std::string("the kernel refused the address dump: ") + std::strerror(error);
      return DumpPart::kError;
    }
    // The attributes begin after the aligned ifaddrmsg, so the same size serves for the check and
    // for the cut.
    constexpr size_t kMessageBytes = NLMSG_ALIGN(sizeof(ifaddrmsg));
    if (header.nlmsg_type == RTM_NEWADDR && body.size() >= kMessageBytes) {
      const auto message = read_as<ifaddrmsg>(body.data());
      // The kernel may list other interfaces although the request names one, so the choice is made
      // here; other messages are stepped over.
      if (message.ifa_family == family && message.ifa_index == index) {
        LinkAddress address;
        address.family = message.ifa_family;
        address.prefix_length = message.ifa_prefixlen;
        address.scope = message.ifa_scope;
        // These hold unless an IFA_FLAGS attribute replaces them.
        address.flags = message.ifa_flags;
        read_attributes(body.subspan(kMessageBytes), &address);
        addresses->push_back(std::move(address));
      }
    }
    buffer = buffer.subspan(std::min<size_t>(NLMSG_ALIGN(header.nlmsg_len), buffer.size()));
  }
  // The buffer ended without NLMSG_DONE, so the dump goes on in another one.
  return DumpPart::kMore;
}

namespace {

// Asks the kernel on `fd` for the dump and reads it to its end.
bool dump(int fd, int family, unsigned index, std::vector<LinkAddress>* addresses,
          std::string* why) {
  // The two parts follow each other without a gap, which makes the struct the message as it is
  // sent. The braces zero the fields not set below.
  struct {
    nlmsghdr header;
    ifaddrmsg message;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.message.ifa_family = static_cast<uint8_t>(family);
  request.message.ifa_index = index;
  // A zero port number, left by the braces, addresses the kernel.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof request)) {
    *why = std::string("the address dump could not be asked for: ") + std::strerror(errno);
    return false;
  }
  // Larger than any one buffer the kernel sends a dump in.
  std::vector<uint8_t> buffer(size_t{32} << 10);
  // A dump comes as a series of datagrams, and each recv() takes one. They hold whole messages, so
  // no half message has to be carried from one buffer to the next.
  for (;;) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    // A signal that interrupts the wait loses nothing of the dump, so the read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      *why = std::string("the address dump could not be read: ") +
             (got == 0 ? "the socket closed" : std::strerror(errno));
      return false;
    }
    const std::span<const uint8_t> part(buffer.data(), static_cast<size_t>(got));
    switch (decode_address_dump(part, family, index, addresses, why)) {
      // This leaves the switch, not the loop: the next buffer is read.
      case DumpPart::kMore: break;
      case DumpPart::kDone: return true;
      case DumpPart::kError: return false;
    }
  }
}

}  // namespace

bool read_link_addresses(int family, unsigned index, std::vector<LinkAddress>* addresses,
                         std::string* why) {
  // SOCK_CLOEXEC keeps the descriptor from being passed on to a program that the process executes.
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    *why = std::string("no netlink socket: ") + std::strerror(errno);
    return false;
  }
  // The result is kept so that the socket is closed on success and failure alike. dump() has put
  // its error into *why by then, before close() can change errno.
  const bool read = dump(fd, family, index, addresses, why);
  ::close(fd);
  return read;
}
