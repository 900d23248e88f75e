#include "report.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintReport, WritesTenLinesInOrder) {
  ::testing::internal::CaptureStdout();
  print_report({1, 0, 3, 0}, {0, 2, 1, 1});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "++++A Records+++\n1 created\n0 updated\n3 unchanged\n0 errors\n"
            "++AAAA Records++\n0 created\n2 updated\n1 unchanged\n1 errors\n");
}

TEST(PrintReport, CountsBeyondSixteenBitsDoNotWrap) {
  ::testing::internal::CaptureStdout();
  print_report({65536, 0, 0, 0}, {0, 0, 18446744073709551615u, 0});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("++++A Records+++\n65536 created\n"), std::string::npos);
  EXPECT_NE(out.find("\n18446744073709551615 unchanged\n"), std::string::npos);
}

}  // namespace
