#include "fatal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>

#include "test_helpers.h"

namespace {

// A message of `count` lines "line 1", "line 2", ...
std::string lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i > 1 ? "\nline " : "line ") + std::to_string(i);
  return text;
}

// The same lines as a diagnostic shows them, each after `mark`, the first
// after "zonekeeper: " too, and `tail` at the end of the last.
std::string shown(int count, const std::string& mark, const std::string& tail) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += mark + (i == 1 ? "zonekeeper: line 1" : "line " + std::to_string(i));
    text += (i == count ? tail : "") + "\n";
  }
  return text;
}

struct StopCase {
  const char* name;
  bool marked;
  int lines;
};
constexpr StopCase kStops[] = {
    {"one line", false, 1},
    {"several lines", false, 3},
    {"one line, marked", true, 1},
    // More lines than one write's pieces hold.
    {"many lines, marked", true, 50},
};

TEST(FatalDeathTest, EndsTheLastLineWithTheStepsPosition) {
  for (const StopCase& c : kStops) {
    SCOPED_TRACE(c.name);
    const std::source_location here = std::source_location::current();
    const std::string position = " [src/fatal_test.cc:" + std::to_string(here.line()) + "]";
    EXPECT_EXIT(
        {
          mark_priorities(c.marked);
          fatal(lines(c.lines), here);
        },
        testing::ExitedWithCode(kFatalExitStatus),
        "^" + testing_helpers::literal(shown(c.lines, c.marked ? "<3>" : "", position)) + "$");
  }
}

TEST(FatalDeathTest, AStopForNowIsAWarningWithoutAPosition) {
  for (const bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "marked" : "plain");
    EXPECT_EXIT(
        {
          mark_priorities(marked);
          stop_temporarily("no public IPv4 address");
        },
        testing::ExitedWithCode(kTemporaryExitStatus),
        "^" +
            testing_helpers::literal(std::string(marked ? "<4>" : "") +
                                     "zonekeeper: no public IPv4 address\n") +
            "$");
  }
}

TEST(Diagnostics, WarningsAndNoticesAreMarkedOnlyWhereAsked) {
  struct Case {
    const char* name;
    bool marked;
    void (*tell)(std::string_view);
    const char* message;
    const char* want;
  };
  const Case cases[] = {
      {"a warning", false, warn, "refused", "zonekeeper: refused\n"},
      {"a notice", false, notice, "stale", "zonekeeper: stale\n"},
      {"a warning, marked", true, warn, "refused", "<4>zonekeeper: refused\n"},
      {"a notice, marked", true, notice, "stale", "<5>zonekeeper: stale\n"},
      {"two lines, marked", true, warn, "a\nb", "<4>zonekeeper: a\n<4>b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark_priorities(c.marked);
    testing::internal::CaptureStderr();
    c.tell(c.message);
    const std::string got = testing::internal::GetCapturedStderr();
    mark_priorities(false);
    EXPECT_EQ(got, c.want);
  }
}

// A warning of several lines, longer than the pipe holds, into a standard
// error that has no room at all until the reader starts after a pause.
TEST(Diagnostics, WaitForRoomInAFullNonBlockingStandardError) {
  EXPECT_EXIT(
      {
        std::string want;
        const int from = testing_helpers::full_nonblocking_pipe_as(STDERR_FILENO, &want);
        if (from < 0) _exit(2);
        const std::string message = std::string(2 * want.size(), 'x') + "\nsecond line";
        want += "zonekeeper: " + message + "\n";
        std::string got;
        std::thread reader([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          got = testing_helpers::read_exactly(from, want.size());
        });
        warn(message);
        ::close(STDERR_FILENO);  // so that a reader short of its bytes sees the end
        reader.join();
        _exit(got == want ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
