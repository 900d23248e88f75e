// getopt_long() reads the command line, with its own messages off; the
// messages here name each argument as it was given, quoted as JSON so that
// any bytes stay on the one line, and with each byte that is no UTF-8 as
// \xNN so that the line stays text. Long options are taken only when spelled
// in full: getopt_long() would also take a prefix that is unambiguous today.
#include "options.h"

#include <getopt.h>

#include <string_view>
#include <vector>

#include "json/writer.h"
#include "settings.h"
#include "text/hex.h"
#include "text/utf8.h"

namespace {

// The options, by their getopt_long() values. -v is the one short option.
enum Kind { kDryRunOption = 256, kCheckOption, kHelpOption, kVersionOption, kVerboseOption = 'v' };

constexpr option kLongOptions[] = {
    {"dry-run", no_argument, nullptr, kDryRunOption},
    {"check", no_argument, nullptr, kCheckOption},
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {"verbose", no_argument, nullptr, kVerboseOption},
    {nullptr, 0, nullptr, 0},
};

// Leading '+': stop at the first argument that is no option rather than
// look past it, so that it is the one refused.
constexpr const char* kShortOptions = "+v";

// `argument` as a JSON string, but for each byte that begins no well-formed
// UTF-8 sequence, which is written as \xNN (JSON has no escape for a byte).
std::string quoted(std::string_view argument) {
  std::string out = "\"";
  for (;;) {
    const size_t valid = text::well_formed_prefix(argument);
    json::append_escaped(&out, argument.substr(0, valid));
    argument.remove_prefix(valid);
    if (argument.empty()) break;
    const unsigned char b = static_cast<unsigned char>(argument.front());
    out += "\\x";
    out += text::hex_digit(b >> 4, text::HexCase::kLower);
    out += text::hex_digit(b & 0xF, text::HexCase::kLower);
    argument.remove_prefix(1);
  }
  return out + '"';
}

std::string problem_text(const std::string& what) { return what + "; see zonekeeper --help"; }

bool is_option_name(std::string_view name) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (name == o->name) return true;
  }
  return false;
}

// The problem with `element`, which getopt_long() refused; `letter` is the
// short option it did not know, when the element is no long option.
std::string refused(std::string_view element, int letter) {
  if (!element.starts_with("--")) {
    const std::string short_option{'-', static_cast<char>(letter)};
    if (element == short_option) return problem_text("unknown option " + quoted(element));
    return problem_text("unknown option " + quoted(short_option) + " in " + quoted(element));
  }
  const size_t equals = element.find('=');
  if (equals != std::string_view::npos && is_option_name(element.substr(2, equals - 2))) {
    return problem_text("unexpected value in " + quoted(element));
  }
  return problem_text("unknown option " + quoted(element));
}

// Two options go together when they are the same, or -v and --dry-run.
bool combinable(int a, int b) {
  return a == b || (a == kVerboseOption && b == kDryRunOption) ||
         (a == kDryRunOption && b == kVerboseOption);
}

// The options given so far, each as it was first spelled.
struct Given {
  int kind;
  std::string_view name;
};

// Takes option `kind` spelled `name`; false with *problem when it does not
// go with one given before.
bool take(int kind, std::string_view name, std::vector<Given>* given, std::string* problem) {
  for (const Given& earlier : *given) {
    if (!combinable(earlier.kind, kind)) {
      *problem =
          problem_text(quoted(earlier.name) + " and " + quoted(name) + " cannot be combined");
      return false;
    }
  }
  given->push_back({kind, name});
  return true;
}

Options options_of(const std::vector<Given>& given) {
  Options options;
  for (const Given& g : given) {
    switch (g.kind) {
      case kDryRunOption: options.mode = Mode::kDryRun; break;
      case kCheckOption: options.mode = Mode::kCheck; break;
      case kHelpOption: options.mode = Mode::kHelp; break;
      case kVersionOption: options.mode = Mode::kVersion; break;
      case kVerboseOption: options.verbose = true; break;
    }
  }
  return options;
}

}  // namespace

bool parse_options(int argc, char* argv[], Options* options, std::string* problem) {
  optind = 0;  // glibc: start afresh
  opterr = 0;
  std::vector<Given> given;
  for (;;) {
    // getopt_long() moves past an element once it is done with it, so the
    // element it reads next is the one at optind (1 on the first call).
    const int at = optind == 0 ? 1 : optind;
    const std::string_view element = at < argc ? argv[at] : "";
    int index = -1;
    const int kind = getopt_long(argc, argv, kShortOptions, kLongOptions, &index);
    if (kind == -1) break;
    if (kind == '?') {
      *problem = refused(element, optopt);
      return false;
    }
    if (index >= 0 && element.substr(2) != kLongOptions[index].name) {
      *problem = problem_text("unknown option " + quoted(element));
      return false;
    }
    if (!take(kind, index >= 0 ? element : "-v", &given, problem)) return false;
  }
  if (optind < argc) {
    *problem = problem_text("unexpected argument " + quoted(argv[optind]));
    return false;
  }
  *options = options_of(given);
  return true;
}

std::string usage_text() {
  return "usage: zonekeeper [--dry-run] [-v | --verbose]\n"
         "       zonekeeper --check\n"
         "       zonekeeper --help\n"
         "       zonekeeper --version\n"
         "\n"
         "Keeps the A and AAAA records of Cloudflare zones in step with this network's\n"
         "public IPv4 address and IPv6 prefix. Without an option, makes one update run.\n"
         "\n"
         "  --dry-run      do all that a run does but write: print each record that a run\n"
         "                 would create or update, then the report\n"
         "  -v, --verbose  before the report, print a line for each record looked at\n"
         "  --check        load the two files, print each zone's name and number of\n"
         "                 hosts, and make no request\n"
         "  --help         print this text\n"
         "  --version      print the version\n"
         "\n"
         "Files, in the current working directory:\n"
         "  config.json    the zones and hosts to keep current\n"
         "  api-key.json   the credential for the Cloudflare API\n"
         "\n"
         "Exit statuses:\n"
         "  0    the run is done and nothing was refused\n"
         "  1    the run is done, but a write was refused or a stale duplicate left\n"
         "  64   the command line cannot be used\n"
         "  75   a temporary failure: no public address, a zone that changed while it\n"
         "       was read, or Cloudflare asking to wait (429, 500 to 599)\n"
         "  101  any other failure\n"
         "\n"
         "The full reference: man zonekeeper\n";
}

std::string version_text() { return std::string("zonekeeper ") + kVersion + "\n"; }
