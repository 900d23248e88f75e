// The command line: which one thing a start does, and whether it tells each
// record it looked at. zonekeeper takes options only, each spelled out in
// full, so that no typing slip and no option added later can turn a command
// line into an update it did not ask for. Parsing reads nothing but argv.
#pragma once

#include <string>

// Exit status of a command line that cannot be used (EX_USAGE).
inline constexpr int kUsageExitStatus = 64;

enum class Mode {
  kRun,     // no option: an update run
  kDryRun,  // --dry-run: a run that sends no write
  kCheck,   // --check: load the two files and summarize them
  kHelp,    // --help
  kVersion  // --version
};

struct Options {
  Mode mode = Mode::kRun;
  bool verbose = false;  // -v, --verbose: a line for each record looked at
  bool quiet = false;    // -q, --quiet: lines only of records not already current
};

// Parses the arguments after argv[0] with getopt_long(), whose global state
// it resets first. Long options must be given whole (no prefixes), none takes
// a value, "--" ends them, and no other argument is taken. Of --dry-run,
// --check, --help and --version at most one may be given, and --verbose goes
// with a run or --dry-run only. On a command line that breaks these rules
// returns false with *problem set to one line (without a line feed) that
// names the argument and points to --help; *options is then unspecified.
// The argument is quoted as a JSON string, with each byte that is no UTF-8
// written as \xNN, so that the line is UTF-8 whatever the argument holds.
bool parse_options(int argc, char* argv[], Options* options, std::string* problem);

// The text --help prints, and the one line --version prints, line feeds
// included.
std::string usage_text();
std::string version_text();
