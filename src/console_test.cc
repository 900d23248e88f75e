#include "console.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// print_line() on a pipe whose reading end is closed: the write fails with
// EPIPE (the signal is ignored), and the stop names the operating system's
// description.
TEST(PrintLine, StopsWhenStandardOutputIsAClosedPipe) {
  EXPECT_EXIT(
      {
        prepare_standard_streams();
        int fds[2];
        if (::pipe(fds) != 0) _exit(1);
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        print_line("0 created\n");
      },
      ::testing::ExitedWithCode(101),
      "^zonekeeper: src/console_test.cc:[0-9]+: failed printing to stdout: Broken pipe\n$");
}

bool stdout_is_dev_null() {
  struct stat out;
  struct stat null;
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat("/dev/null", &null) == 0 &&
         out.st_rdev == null.st_rdev;
}

TEST(PrepareStandardStreams, OpensClosedDescriptorsOnDevNull) {
  EXPECT_EXIT(
      {
        ::close(STDOUT_FILENO);
        prepare_standard_streams();
        print_line("swallowed\n");
        _exit(stdout_is_dev_null() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
