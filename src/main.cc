// One update run: load the configuration and the key, learn the public
// addresses, bring each zone's records in step, print the report. Every step
// ends the run itself when it cannot go on; main only orders them. The
// command line picks the run, its dry run, a check of the two files alone,
// or a text that needs neither.
#include <optional>
#include <string>

#include "address_discovery.h"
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

namespace {

DnsConfig load_config() {
  std::string text;
  ReadError read_error;
  if (!read_text_file("config.json", &text, &read_error)) fatal(describe(read_error));
  DnsConfig config;
  json::DecodeError error;
  if (!decode_config(text, &config, &error)) fatal(json::describe(error));
  std::string problem;
  if (!check_config(&config, &problem)) fatal(problem);
  return config;
}

void load_credentials(DnsConfig* config) {
  std::string text;
  ReadError read_error;
  mode_t mode = 0;
  if (!read_text_file("api-key.json", &text, &read_error, &mode)) fatal(describe(read_error));
  if (const std::optional<std::string> warning = key_exposure_warning(mode)) warn(*warning);
  json::DecodeError error;
  const KeyProblem problem = decode_credentials(text, config, &error);
  if (problem == KeyProblem::kUndecodable) fatal(json::describe(error));
  if (problem != KeyProblem::kNone) {
    fatal(problem == KeyProblem::kNoCredential ? kMissingValue
                                               : "the api_token of api-key.json is not a string");
  }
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
  DnsConfig config = load_config();
  load_credentials(&config);
  if (options.mode == Mode::kCheck) {
    print_zones(config.zones);
    return 0;
  }
  const Ips ips = fetch_ips(config.ipv6_interface, families_needed(config));
  const RunCounts counts = reconcile_zones(config, ips, reconcile_options(options));
  print_run(counts, options.quiet);
  return exit_status(counts);
}
