/*
 * Builds rtnetlink messages byte by byte and checks what decode_address_dump keeps of them, then
 * reads the loopback interface once from the running kernel. Messages gathers the raw bytes;
 * new_address appends one RTM_NEWADDR message to it through attribute, and done appends the end
 * mark. text_of turns a decoded address into one line, so that a failed comparison shows every
 * field at once. Only the last test depends on the machine it runs on.
 */
#include "addresses/netlink.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>

namespace {

// A buffer of netlink messages as the kernel sends them.
struct Messages {
  // Every append may move this storage, so a place in it is held as an offset, not as a pointer.
  std::vector<uint8_t> bytes;

  template <typename T>
  void put(const T& value) {
    // Copies the object's memory as it lies, so T must be trivially copyable. Header fields thus
    // go out in host byte order, which is what netlink uses.
    const auto* at = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), at, at + sizeof value);
  }
  // Fills with zeros up to the next multiple of 4: 37 bytes become 40. It rounds the whole buffer,
  // which aligns an attribute only because each message starts at a multiple of 4.
  void pad() { bytes.resize(NLMSG_ALIGN(bytes.size())); }
};

void attribute(Messages* m, uint16_t type, const void* data, size_t size) {
  // The length counts the 4-byte header and the data but not the padding: 8 for an IPv4 address,
  // 20 for an IPv6 one.
  rtattr header{static_cast<uint16_t>(RTA_LENGTH(size)), type};
  m->put(header);
  const auto* at = static_cast<const uint8_t*>(data);
  m->bytes.insert(m->bytes.end(), at, at + size);
  m->pad();
}

struct Listed {
  int family;
  unsigned index;
  const char* address;
  const char* local;  // or nullptr
  uint8_t scope;
  uint32_t flags;  // IFA_FLAGS; its low 8 bits also go in ifa_flags
  uint32_t preferred;
};

void new_address(Messages* m, const Listed& l) {
  const size_t start = m->bytes.size();
  // Holds the header's place, since the message's length is known only once its attributes are in.
  m->put(nlmsghdr{});
  // The prefix length is 64 for either family, hence the "/64" after IPv4 addresses below.
  // ifa_flags has only 8 bits: IFA_F_MANAGETEMPADDR (256) becomes 0 here, so a decoder can learn
  // of it from IFA_FLAGS alone.
  m->put(ifaddrmsg{static_cast<uint8_t>(l.family), 64, static_cast<uint8_t>(l.flags & 0xff),
                   l.scope, l.index});
  uint8_t bytes[16];
  inet_pton(l.family, l.address, bytes);
  const size_t size = l.family == AF_INET ? 4 : 16;
  attribute(m, IFA_ADDRESS, bytes, size);
  // The buffer can be used again because attribute has already copied the first address out of it.
  if (l.local) {
    inet_pton(l.family, l.local, bytes);
    attribute(m, IFA_LOCAL, bytes, size);
  }
  attribute(m, IFA_FLAGS, &l.flags, sizeof l.flags);
  const ifa_cacheinfo info{l.preferred, 86400, 0, 0};
  attribute(m, IFA_CACHEINFO, &info, sizeof info);
  // An IPv4 message without a local address comes to 60 bytes: 16 of header, 8 of ifaddrmsg, and
  // attributes of 8, 8 and 20.
  nlmsghdr header{static_cast<uint32_t>(m->bytes.size() - start), RTM_NEWADDR, NLM_F_MULTI, 1, 0};
  std::memcpy(m->bytes.data() + start, &header, sizeof header);
}

void done(Messages* m) {
  // NLMSG_DONE carries an int as its payload, here 0.
  m->put(nlmsghdr{NLMSG_HDRLEN + sizeof(int), NLMSG_DONE, NLM_F_MULTI, 1, 0});
  m->put(0);
}

// Numbers are printed in decimal, so IFA_F_PERMANENT shows as 128 and an endless lifetime as
// 4294967295.
std::string text_of(const LinkAddress& a) {
  char shown[INET6_ADDRSTRLEN] = "";
  inet_ntop(a.family, a.bytes.data(), shown, sizeof shown);
  return std::string(shown) + "/" + std::to_string(a.prefix_length) + " scope " +
         std::to_string(a.scope) + " flags " + std::to_string(a.flags) + " preferred " +
         std::to_string(a.preferred);
}

// Of five messages three are kept, in the order sent: the second is for interface 3 and the third
// is IPv4. The last one shows that IFA_LOCAL wins although IFA_ADDRESS comes before it.
TEST(DecodeAddressDump, KeepsTheAddressesOfOneFamilyAndInterface) {
  Messages m;
  new_address(&m, {AF_INET6, 2, "2001:db8:5:6:211:22ff:fe33:4455", nullptr, RT_SCOPE_UNIVERSE,
                   IFA_F_MANAGETEMPADDR, 3600});
  new_address(&m, {AF_INET6, 3, "2001:db8:9::1", nullptr, RT_SCOPE_UNIVERSE, 0, 1});
  new_address(&m, {AF_INET, 2, "192.0.2.1", nullptr, RT_SCOPE_UNIVERSE, 0, 1});
  new_address(&m, {AF_INET6, 2, "fe80::211:22ff:fe33:4455", nullptr, RT_SCOPE_LINK, IFA_F_PERMANENT,
                   0xffffffff});
  // The peer's address on a point-to-point link is no address of ours.
  new_address(&m, {AF_INET6, 2, "2001:db8:ff::1", "2001:db8:5:7::2", RT_SCOPE_UNIVERSE, 0, 7});
  done(&m);
  std::vector<LinkAddress> kept;
  std::string why;
  EXPECT_EQ(decode_address_dump(m.bytes, AF_INET6, 2, &kept, &why), DumpPart::kDone);
  std::vector<std::string> shown;
  for (const LinkAddress& a : kept) shown.push_back(text_of(a));
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "2001:db8:5:6:211:22ff:fe33:4455/64 scope 0 flags 256 preferred 3600",
                       "fe80::211:22ff:fe33:4455/64 scope 253 flags 128 preferred 4294967295",
                       "2001:db8:5:7::2/64 scope 0 flags 0 preferred 7",
                   }));
  EXPECT_EQ(why, "");
}

// Without an end mark the result is kMore, and the addresses read so far are already appended.
TEST(DecodeAddressDump, GoesOnUntilTheDumpEnds) {
  Messages m;
  new_address(&m, {AF_INET, 2, "198.51.100.7", nullptr, RT_SCOPE_UNIVERSE, 0, 0xffffffff});
  std::vector<LinkAddress> kept;
  std::string why;
  EXPECT_EQ(decode_address_dump(m.bytes, AF_INET, 2, &kept, &why), DumpPart::kMore);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(text_of(kept[0]), "198.51.100.7/64 scope 0 flags 0 preferred 4294967295");
}

TEST(DecodeAddressDump, RefusesAnErrorOrAMessageCutShort) {
  Messages error;
  error.put(nlmsghdr{NLMSG_HDRLEN + sizeof(nlmsgerr), NLMSG_ERROR, 0, 1, 0});
  // The kernel reports an error as a negative errno; the expected text names it in words.
  error.put(nlmsgerr{-EPERM, {}});
  Messages whole;
  new_address(&whole, {AF_INET, 2, "198.51.100.7", nullptr, RT_SCOPE_UNIVERSE, 0, 0});
  // The header still claims 60 bytes while 59 are there. The next case, 10 bytes, does not even
  // hold the 16-byte header.
  const std::vector<uint8_t> cut(whole.bytes.begin(), whole.bytes.end() - 1);
  const std::vector<uint8_t> head_cut(whole.bytes.begin(), whole.bytes.begin() + 10);
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {
      {error.bytes, "the kernel refused the address dump: Operation not permitted"},
      {cut, "a netlink message is cut short"},
      {head_cut, "a netlink message is cut short"},
  };
  for (const auto& [bytes, want] : cases) {
    SCOPED_TRACE(want);
    std::vector<LinkAddress> kept;
    std::string why;
    EXPECT_EQ(decode_address_dump(bytes, AF_INET, 2, &kept, &why), DumpPart::kError);
    EXPECT_EQ(why, want);
    EXPECT_TRUE(kept.empty());
  }
}

TEST(ReadLinkAddresses, ReadsTheLoopbackInterfaceFromTheKernel) {
  std::vector<LinkAddress> listed;
  std::string why;
  ASSERT_TRUE(read_link_addresses(AF_INET, 1, &listed, &why)) << why;
  ASSERT_FALSE(listed.empty());
  // Twelve characters take in the space after "/8", so the prefix length is compared whole while
  // scope, flags and lifetime are left out.
  EXPECT_EQ(text_of(listed[0]).substr(0, 12), "127.0.0.1/8 ");
}

}  // namespace
