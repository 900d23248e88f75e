// Whether api-key.json lies open to every user of the machine, judged by its
// permission bits alone, and the warning that says how to close it. Owner
// and group are the administrator's choice (the service reads the key
// through its group), so a mode such as 0640 draws no word.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The warning (one line, without the program's prefix and the line feed)
// for an api-key.json of permission bits `mode` that others may read or
// write (any of 0006), naming the mode and the chmod that mends it; nothing
// for any other mode.
std::optional<std::string> key_exposure_warning(mode_t mode);
