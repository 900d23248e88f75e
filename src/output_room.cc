// The wait is measured on the monotonic clock, so that a change of the
// system's time neither ends it early nor draws it out.
#include "output_room.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

bool wait_for_room(int fd) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kFullOutputSeconds);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd out{fd, POLLOUT, 0};
    const int ready = ::poll(&out, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}
