// Whether api-key.json lies open to the other users of the machine, and the
// warning that says how to close it. Another user reaches the file only when
// its permission bits let others read or write it and every directory above
// it lets others search it. Owner and group are the administrator's choice
// (the service reads the key through its group), so a mode such as 0640, or
// 0644 inside the 0750 /etc/zonekeeper, draws no word.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// Whether every directory above the file at `path`, on the way to its real
// path (symbolic links followed), lets others search it (o+x). True when
// that way cannot be found out, so that a warning errs on the side of being
// given.
bool others_may_reach(const char* path);

// The warning (one line, without the program's prefix and the line feed)
// for the key file at the absolute `path`, of permission bits `mode`, that
// others may read or write (any of 0006) and, as `reachable` says, reach:
// it names the file, the mode and the chmod that mends it. Nothing for any
// other file.
std::optional<std::string> key_exposure_warning(std::string_view path, mode_t mode, bool reachable);
