// Standard output of a run, one line per write. A closed pipe or any other
// failed write is a fatal stop; the broken-pipe signal is ignored so that
// such a failure shows up as a write error instead of ending the process. A
// non-blocking output that is full is waited for, but not for ever.
#pragma once

#include <source_location>
#include <string_view>

// Makes the process's standard streams safe for a run: descriptors 0, 1 and
// 2 that are closed are opened on /dev/null (so a file opened later can never
// take their place), and SIGPIPE is ignored. Where standard error is the
// journal's stream, diagnostics are marked with their priorities from then
// on. Call first thing in main.
void prepare_standard_streams();

// Writes `line` (which ends with its own line feed) to standard output in one
// write, or, where a non-blocking output takes only part or nothing of it
// (EAGAIN), in several: each time the output is full it waits with poll(2)
// for room, at most 10 seconds. On failure: fatal stop at `where` with
// "failed printing to stdout: " and the operating system's description, or
// "still full after 10 seconds".
void print_line(std::string_view line,
                std::source_location where = std::source_location::current());
