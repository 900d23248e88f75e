// Room on a full non-blocking output. A standard stream that a caller made
// non-blocking answers a write with EAGAIN while it is full; the run waits
// for it as a blocking stream would, but not for ever. Allocates nothing, so
// that a stop for memory that ran out can use it too.
#pragma once

// How long a full output may take nothing before the writer gives up on it.
inline constexpr int kFullOutputSeconds = 10;

// Waits with poll(2) until `fd` has room again, for at most
// kFullOutputSeconds; false when it took nothing that long. A wait that a
// signal cuts short goes on until the same deadline. An error or a hang-up
// counts as room: the write that follows reports it.
bool wait_for_room(int fd);
