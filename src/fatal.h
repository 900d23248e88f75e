// The fatal stop: how a step that cannot go on ends the run. One diagnostic
// on standard error gives the message and, at the end of its last line, the
// source position of that step; then the process exits with status 101.
// Nothing reaches standard output and nothing already sent to the provider is
// undone. Also the lines of what does not end the run: warnings and notices.
// A non-blocking standard error that is full is waited for, at most 10
// seconds; one that stays full that long gets, for the rest of the run, only
// what it takes at once, and the run goes on as if it had been told.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

// Exit status after a fatal stop.
inline constexpr int kFatalExitStatus = 101;

// Exit status after a temporary failure, one that the next run may well not
// meet: an echo endpoint out of reach, a zone that changed while it was read.
inline constexpr int kTemporaryExitStatus = 75;

// The message of a stop for a required value that is absent.
inline constexpr std::string_view kMissingValue = "a required value is missing";

// The message of a stop for a failed result that was used: a fixed text,
// ": " and the failure's one-line description.
std::string failed_result(std::string_view description);

// Makes every line of the diagnostics written after it begin with its syslog
// priority, as the journal reads it off a service's standard error
// (sd-daemon(3)): "<3>" for a stop, "<4>" for a warning, "<5>" for a notice.
// Only for a standard error that is the journal's stream; false turns the
// prefixes off again.
void mark_priorities(bool on);

// Writes "zonekeeper: <message> [<file>:<line>]" and a line feed to standard
// error and exits with kFatalExitStatus. A multi-line message continues on
// the lines that follow, and the position ends its last line, where it does
// not get in the reader's way. `where` is the step that stopped; let it
// default.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// Writes "zonekeeper: <message>" and a line feed to standard error, as a
// warning, then exits with kTemporaryExitStatus. `message` is one line; it
// names no source position, since the cause lies outside the program.
[[noreturn]] void stop_temporarily(std::string_view message);

// Writes "zonekeeper: <message>" and a line feed to standard error, for what
// a user must hear of although the run goes on: a warning (a write the
// provider refused), or a notice (a record that a user may want to tidy).
// `message` is one line.
void warn(std::string_view message);
void notice(std::string_view message);
