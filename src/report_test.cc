/*
 * Checks the report's text, its delivery and its number range by reading back what reaches
 * standard output. Two tests use gtest's capture; the one about the single write puts a socket in
 * place of the descriptor, because captured text would not show where one write ends.
 */
#include "report.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(PrintReport, WritesTenLinesInOrder) {
  ::testing::internal::CaptureStdout();
  print_report({1, 0, 3, 0}, {0, 2, 1, 1});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "++++A Records+++\n1 created\n0 updated\n3 unchanged\n0 errors\n"
            "++AAAA Records++\n0 created\n2 updated\n1 unchanged\n1 errors\n");
}

// A packet socket keeps each write apart, so one receive shows one write.
TEST(PrintReport, GoesOutInOneWrite) {
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets), 0);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(sockets[0], STDOUT_FILENO);
  print_report({1, 0, 3, 0}, {0, 2, 1, 1});
  ::dup2(saved, STDOUT_FILENO);
  char first[1024];
  // MSG_DONTWAIT makes an empty socket return -1 at once instead of blocking the test; the next
  // line turns that into an empty string, which fails the comparison.
  const ssize_t n = ::recv(sockets[1], first, sizeof first, MSG_DONTWAIT);
  EXPECT_EQ(std::string(first, n > 0 ? static_cast<size_t>(n) : 0),
            "++++A Records+++\n1 created\n0 updated\n3 unchanged\n0 errors\n"
            "++AAAA Records++\n0 created\n2 updated\n1 unchanged\n1 errors\n");
  for (int fd : {saved, sockets[0], sockets[1]}) ::close(fd);
}

TEST(PrintReport, CountsBeyondSixteenBitsDoNotWrap) {
  ::testing::internal::CaptureStdout();
  // 65536 would become 0 in sixteen bits, and 18446744073709551615, the largest uint64_t, would
  // print as -1 if converted as signed.
  print_report({65536, 0, 0, 0}, {0, 0, 18446744073709551615u, 0});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("++++A Records+++\n65536 created\n"), std::string::npos);
  EXPECT_NE(out.find("\n18446744073709551615 unchanged\n"), std::string::npos);
}

}  // namespace
