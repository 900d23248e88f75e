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

namespace {

// `text` as a POSIX extended regular expression that matches only itself.
std::string literal(std::string_view text) {
  std::string pattern;
  for (char c : text) {
    if (std::string_view("\\.[]()*+?{}|^$").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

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
        "^" + literal(shown(c.lines, c.marked ? "<3>" : "", position)) + "$");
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
        "^" + literal(std::string(marked ? "<4>" : "") + "zonekeeper: no public IPv4 address\n") +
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

// Makes standard error a non-blocking pipe filled to the brim and returns its
// reading end, or -1; *filler is what it holds.
int full_nonblocking_stderr(std::string* filler) {
  int fds[2];
  if (::pipe(fds) != 0 || ::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) return -1;
  const std::string block(4096, 'f');
  for (;;) {
    const ssize_t n = ::write(fds[1], block.data(), block.size());
    if (n < 0) break;
    filler->append(block, 0, static_cast<size_t>(n));
  }
  if (errno != EAGAIN || ::dup2(fds[1], STDERR_FILENO) < 0) return -1;
  ::close(fds[1]);
  return fds[0];
}

// Reads `size` bytes from `fd`, or fewer when it ends first.
std::string read_exactly(int fd, size_t size) {
  std::string got(size, '\0');
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, got.data() + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  got.resize(done);
  return got;
}

// A warning of several lines, longer than the pipe holds, into a standard
// error that has no room at all until the reader starts after a pause.
TEST(Diagnostics, WaitForRoomInAFullNonBlockingStandardError) {
  EXPECT_EXIT(
      {
        std::string want;
        const int from = full_nonblocking_stderr(&want);
        if (from < 0) _exit(2);
        const std::string message = std::string(2 * want.size(), 'x') + "\nsecond line";
        want += "zonekeeper: " + message + "\n";
        std::string got;
        std::thread reader([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          got = read_exactly(from, want.size());
        });
        warn(message);
        ::close(STDERR_FILENO);  // so that a reader short of its bytes sees the end
        reader.join();
        _exit(got == want ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
