// One update run: load the configuration and the key, learn the public
// addresses, bring each zone's records in step, print the report. Every step
// ends the run itself when it cannot go on; main only orders them. The
// command line picks the run, its dry run, a check of the two files alone,
// or a text that needs neither, and the directory the files are read from.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addresses/discovery.h"
#include "config.h"
#include "console.h"
#include "fatal.h"
#include "files.h"
#include "json/reader.h"
#include "key_exposure.h"
#include "options.h"
#include "process_guard.h"
#include "reconcile.h"
#include "run_lines.h"
#include "text/quoting.h"

namespace {

// Exit status of a --check that warned.
constexpr int kWarnedExitStatus = 1;

// -C: the two files are read from `directory` instead.
void enter_directory(const std::string& directory) {
  if (::chdir(directory.c_str()) == 0) return;
  const int error = errno;
  fatal("cannot enter the directory " +
        text::plain_or_quoted(path_in_working_directory(directory)) + ": " + std::strerror(error));
}

// `message`, of the file at `path`, after the path.
std::string of_file(std::string_view path, std::string_view message) {
  return text::plain_or_quoted(path) + ": " + std::string(message);
}

DnsConfig load_config() {
  const std::string path = path_in_working_directory("config.json");
  std::string text;
  ReadError read_error;
  if (!read_text_file("config.json", &text, &read_error)) fatal(describe(read_error, path));
  DnsConfig config;
  json::DecodeError error;
  if (!decode_config(text, &config, &error)) fatal(of_file(path, json::describe(error)));
  std::string problem;
  if (!check_config(&config, &problem)) fatal(problem);
  return config;
}

// Puts the credentials into `config`. Returns whether it warned that the
// key lies open to other users.
bool load_credentials(DnsConfig* config) {
  const std::string path = path_in_working_directory("api-key.json");
  std::string text;
  ReadError read_error;
  mode_t mode = 0;
  if (!read_text_file("api-key.json", &text, &read_error, &mode)) {
    fatal(describe(read_error, path));
  }
  const std::optional<std::string> warning =
      key_exposure_warning(path, mode, others_may_reach("api-key.json"));
  if (warning) warn(*warning);
  json::DecodeError error;
  const KeyProblem problem = decode_credentials(text, config, &error);
  if (problem == KeyProblem::kUndecodable) fatal(of_file(path, json::describe(error)));
  if (problem != KeyProblem::kNone) {
    fatal(of_file(path, problem == KeyProblem::kNoCredential
                            ? std::string(kMissingValue) + ": a string api_token or api_key"
                            : "api_token is not a string"));
  }
  return warning.has_value();
}

// --check, once both files are loaded: each zone's line, then a warning for
// each value that cannot be right. `warned`: the key's mode drew one.
int check(const DnsConfig& config, bool warned) {
  print_zones(config.zones);
  const std::vector<std::string> warnings = check_warnings(config);
  for (const std::string& warning : warnings) warn(warning);
  return warned || !warnings.empty() ? kWarnedExitStatus : 0;
}

// A dry run tells the writes it would make, --verbose every record, --quiet
// every record that was not current.
ReconcileOptions reconcile_options(const Options& options) {
  const bool dry_run = options.mode == Mode::kDryRun;
  if (options.verbose) return {dry_run, KeptOutcomes::kAll};
  if (options.quiet) return {dry_run, KeptOutcomes::kChanges};
  return {dry_run, dry_run ? KeptOutcomes::kWrites : KeptOutcomes::kNone};
}

}  // namespace

int main(int argc, char* argv[]) {
  guard_process();
  prepare_standard_streams();
  Options options;
  std::string problem;
  if (!parse_options(argc, argv, &options, &problem)) {
    warn(problem);
    return kUsageExitStatus;
  }
  if (options.mode == Mode::kHelp || options.mode == Mode::kVersion) {
    print_line(options.mode == Mode::kHelp ? usage_text() : version_text());
    return 0;
  }
  if (!options.directory.empty()) enter_directory(options.directory);
  DnsConfig config = load_config();
  const bool key_warned = load_credentials(&config);
  if (options.mode == Mode::kCheck) return check(config, key_warned);
  const Ips ips = fetch_ips(config.ipv6_interface, families_needed(config));
  const RunCounts counts = reconcile_zones(config, ips, reconcile_options(options));
  print_run(counts, options.quiet);
  return exit_status(counts);
}
