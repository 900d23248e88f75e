// One update run: load the configuration and the key, learn the public
// addresses, bring each zone's records in step, print the report. Every step
// ends the run itself when it cannot go on; main only orders them.
#include <string>

#include "address_discovery.h"
#include "config.h"
#include "console.h"
#include "fatal.h"
#include "files.h"
#include "json/reader.h"
#include "process_guard.h"
#include "reconcile.h"
#include "report.h"

namespace {

DnsConfig load_config() {
  std::string text;
  ReadError read_error;
  if (!read_text_file("config.json", &text, &read_error)) fatal(describe(read_error));
  DnsConfig config;
  json::DecodeError error;
  if (!decode_config(text, &config, &error)) fatal(json::describe(error));
  std::string problem;
  if (!check_config(config, &problem)) fatal(problem);
  return config;
}

void load_credentials(DnsConfig* config) {
  std::string text;
  ReadError read_error;
  if (!read_text_file("api-key.json", &text, &read_error)) fatal(describe(read_error));
  json::DecodeError error;
  const KeyProblem problem = decode_credentials(text, config, &error);
  if (problem == KeyProblem::kUndecodable) fatal(json::describe(error));
  if (problem != KeyProblem::kNone) {
    fatal(problem == KeyProblem::kNoCredential ? kMissingValue
                                               : "the api_token of api-key.json is not a string");
  }
}

}  // namespace

int main() {
  guard_process();
  prepare_standard_streams();
  DnsConfig config = load_config();
  load_credentials(&config);
  const Ips ips = fetch_ips(config.ipv6_interface, families_needed(config));
  const RunCounts counts = reconcile_zones(config, ips);
  print_report(counts.a, counts.aaaa);
  return 0;
}
