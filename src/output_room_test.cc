/*
 * Tries wait_for_room() on pipes that have room, that a second thread drains during the wait, and
 * whose reader has gone.
 */
#include "output_room.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// A pipe whose writing end is non-blocking and full; fds[0] reads it.
bool full_pipe(int fds[2]) {
  if (::pipe(fds) != 0 || ::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) return false;
  const char block[4096] = {};
  // Ends when a write fails because the pipe is full; on a blocking descriptor that write would
  // hang instead.
  while (::write(fds[1], block, sizeof block) > 0) {
  }
  return true;
}

TEST(WaitForRoom, ReturnsAtOnceWhereThereIsRoom) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_TRUE(wait_for_room(fds[1]));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(WaitForRoom, ReturnsWhenAReaderMakesRoom) {
  int fds[2];
  ASSERT_TRUE(full_pipe(fds));
  ssize_t read_bytes = 0;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char chunk[4096];
    read_bytes = ::read(fds[0], chunk, sizeof chunk);
  });
  EXPECT_TRUE(wait_for_room(fds[1]));
  // Joining first makes the thread's write to read_bytes visible here without a data race.
  reader.join();
  EXPECT_GT(read_bytes, 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

// The write that follows reports the broken pipe.
TEST(WaitForRoom, CountsAReaderThatLeftAsRoom) {
  int fds[2];
  ASSERT_TRUE(full_pipe(fds));
  ::close(fds[0]);
  EXPECT_TRUE(wait_for_room(fds[1]));
  ::close(fds[1]);
}

}  // namespace
