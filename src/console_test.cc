#include "console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "test_helpers.h"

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
      "^zonekeeper: failed printing to stdout: Broken pipe \\[src/console_test\\.cc:[0-9]+\\]\n$");
}

// A line four times the pipe's size meets a full output again and again; the
// reader starts only after a pause, so the first write finds no room at all.
TEST(PrintLine, WaitsForRoomInAFullNonBlockingOutput) {
  EXPECT_EXIT(
      {
        std::string want;
        const int from = testing_helpers::full_nonblocking_pipe_as(STDOUT_FILENO, &want);
        if (from < 0) _exit(2);
        const std::string line = std::string(4 * want.size(), 'x') + "\n";
        want += line;
        std::string got;
        std::thread reader([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          got = testing_helpers::read_exactly(from, want.size());
        });
        print_line(line);
        reader.join();
        _exit(got == want ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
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
