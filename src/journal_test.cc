/*
 * Checks that a JOURNAL_STREAM value counts only when it is two plain decimal numbers equal to the
 * device and inode asked about. The first test hands texts straight to the parser with fixed
 * numbers. The second goes through the environment and real descriptors, an unlinked temporary
 * file and a pipe. The variable belongs to the whole process, so each case sets or clears it
 * before asking.
 */
#include "journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

TEST(NamesStream, TakesOnlyTheDecimalDeviceAndInodeOfTheStream) {
  struct Case {
    const char* value;
    bool want;
  };
  // Device 64769, inode 1234567.
  const Case cases[] = {
      {"64769:1234567", true},
      {"64769:1234568", false},
      {"64768:1234567", false},
      {"1234567:64769", false},
      {"", false},
      {":", false},
      {"64769", false},
      {"64769:", false},
      {":1234567", false},
      {"64769:1234567:", false},
      {"64769:1234567\n", false},
      {" 64769:1234567", false},
      {"64769: 1234567", false},
      {"+64769:1234567", false},
      {"64769:-1234567", false},
      {"0xfd01:1234567", false},
      {"064769:01234567", true},  // leading zeros, still decimal
      {"18446744073709551616:1234567", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(names_stream(c.value, 64769, 1234567), c.want);
  }
  // UINT64_MAX still parses, while the table's 18446744073709551616, one more, overflows and is
  // refused rather than wrapped.
  EXPECT_TRUE(names_stream("18446744073709551615:0", UINT64_MAX, 0));
}

// The device and inode of `fd` as JOURNAL_STREAM names them.
std::string stream_name(int fd) {
  struct stat status;
  // "" names no stream, so after a failed fstat() the case that wants a match fails.
  if (::fstat(fd, &status) != 0) return "";
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

TEST(IsJournalStream, ComparesTheVariableWithTheDescriptor) {
  // A writable array, because mkstemp() replaces the X's in place. The open descriptor keeps the
  // inode alive after the unlink().
  char path[] = "/tmp/zk-journal-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  ::unlink(path);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  struct Case {
    const char* name;
    const char* variable;  // null: unset
    int fd;
    bool want;
  };
  // The cases point into these two strings, so both must outlive the loop.
  const std::string named = stream_name(file);
  const std::string other = stream_name(pipe_ends[1]);
  const Case cases[] = {
      {"the file it names", named.c_str(), file, true},
      {"unset", nullptr, file, false},
      {"another stream's name", other.c_str(), file, false},
      {"a pipe, named for the file", named.c_str(), pipe_ends[1], false},
      {"a descriptor that is not open", named.c_str(), 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.variable != nullptr) {
      ::setenv("JOURNAL_STREAM", c.variable, 1);
    } else {
      ::unsetenv("JOURNAL_STREAM");
    }
    EXPECT_EQ(is_journal_stream(c.fd), c.want);
  }
  ::unsetenv("JOURNAL_STREAM");
  ::close(file);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

}  // namespace
