// Whether a descriptor is the journal's stream. systemd connects a service's
// standard error to the journal and names that connection in JOURNAL_STREAM
// as "<device>:<inode>", both decimal (sd-daemon(3)). The variable is
// inherited by whatever the service starts, whose own standard error may be
// a terminal, a file or a pipe, so the name counts only when it is that of
// the descriptor itself.
#pragma once

#include <cstdint>
#include <string_view>

// Whether `journal_stream` is exactly "<device>:<inode>" in decimal, without
// signs, blanks or other bytes, naming this device and inode.
bool names_stream(std::string_view journal_stream, uint64_t device, uint64_t inode);

// Whether JOURNAL_STREAM is set and names what `fd` is open on (fstat(2)).
bool is_journal_stream(int fd);
