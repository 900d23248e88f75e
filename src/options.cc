// getopt_long() reads the command line, with its own messages off; the
// messages here name each argument as it was given, quoted as JSON so that
// any bytes stay on the one line, and with each byte that is no UTF-8 as
// \xNN so that the line stays text. Long options are taken only when spelled
// in full: getopt_long() would also take a prefix that is unambiguous today.
#include "options.h"

#include <getopt.h>

#include <string_view>
#include <utility>
#include <vector>

#include "settings.h"
#include "text/quoting.h"

namespace {

using text::quoted;

// The options, by their getopt_long() values: a short option's is its letter.
enum Kind {
  kDryRunOption = 256,
  kCheckOption,
  kHelpOption,
  kVersionOption,
  kVerboseOption = 'v',
  kQuietOption = 'q',
  kDirectoryOption = 'C',
};

constexpr option kLongOptions[] = {
    {"dry-run", no_argument, nullptr, kDryRunOption},
    {"check", no_argument, nullptr, kCheckOption},
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {"verbose", no_argument, nullptr, kVerboseOption},
    {"quiet", no_argument, nullptr, kQuietOption},
    {"directory", required_argument, nullptr, kDirectoryOption},
    {nullptr, 0, nullptr, 0},
};

// Leading '+': stop at the first argument that is no option rather than
// look past it, so that it is the one refused. Then ':': a value that is
// missing is told apart from an unknown option.
constexpr const char* kShortOptions = "+:vqC:";

std::string problem_text(const std::string& what) { return what + "; see zonekeeper --help"; }

// The name of the long option `element` ("--name" or "--name=value") spells.
std::string_view long_name(std::string_view element) {
  return element.substr(2, element.find('=') - 2);
}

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
  if (element.find('=') != std::string_view::npos && is_option_name(long_name(element))) {
    return problem_text("unexpected value in " + quoted(element));
  }
  return problem_text("unknown option " + quoted(element));
}

// The problem with `element`, the last argument, which getopt_long() found
// to lack the value of an option: a prefix of --directory is no option.
std::string missing_value(std::string_view element) {
  if (element.starts_with("--") && long_name(element) != "directory") {
    return problem_text("unknown option " + quoted(element));
  }
  return problem_text("missing directory after " + quoted(element));
}

// Whether options `a` and `b`, in either order, go together: --directory
// with any other, each other with itself, and --dry-run with --verbose or
// with --quiet.
bool combinable(int a, int b) {
  if (a == kDirectoryOption || b == kDirectoryOption) return a != b;
  const auto are = [a, b](int x, int y) { return (a == x && b == y) || (a == y && b == x); };
  return a == b || are(kDryRunOption, kVerboseOption) || are(kDryRunOption, kQuietOption);
}

// An option given, as it was first spelled, and its value.
struct Given {
  int kind;
  std::string name;
  std::string value;
};

// Takes `option`; false with *problem when it does not go with one given
// before.
bool take(Given option, std::vector<Given>* given, std::string* problem) {
  for (const Given& earlier : *given) {
    if (combinable(earlier.kind, option.kind)) continue;
    if (earlier.kind == option.kind) {
      *problem = problem_text("more than one directory: " + quoted(earlier.name) + " and " +
                              quoted(option.name));
    } else {
      *problem = problem_text(quoted(earlier.name) + " and " + quoted(option.name) +
                              " cannot be combined");
    }
    return false;
  }
  given->push_back(std::move(option));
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
      case kQuietOption: options.quiet = true; break;
      case kDirectoryOption: options.directory = g.value; break;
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
    if (kind == '?' || kind == ':') {
      *problem = kind == '?' ? refused(element, optopt) : missing_value(element);
      return false;
    }
    if (index >= 0 && long_name(element) != kLongOptions[index].name) {
      *problem = problem_text("unknown option " + quoted(element));
      return false;
    }
    const std::string_view value = kind == kDirectoryOption ? optarg : "";
    if (kind == kDirectoryOption && value.empty()) {
      // The value was the element's own (after "=") when optind moved by one.
      *problem = problem_text("empty directory " +
                              std::string(optind == at + 1 ? "in " : "after ") + quoted(element));
      return false;
    }
    const std::string name =
        index >= 0 ? std::string(element) : std::string{'-', static_cast<char>(kind)};
    if (!take({kind, name, std::string(value)}, &given, problem)) return false;
  }
  if (optind < argc) {
    *problem = problem_text("unexpected argument " + quoted(argv[optind]));
    return false;
  }
  *options = options_of(given);
  return true;
}

std::string usage_text() {
  return "usage: zonekeeper [-C DIR] [--dry-run] [-v | --verbose | -q | --quiet]\n"
         "       zonekeeper [-C DIR] --check\n"
         "       zonekeeper --help\n"
         "       zonekeeper --version\n"
         "\n"
         "Keeps the A and AAAA records of Cloudflare zones in step with this network's\n"
         "public IPv4 address and IPv6 prefix. Without an option, makes one update run.\n"
         "\n"
         "  -C DIR, --directory DIR\n"
         "                 read the two files from DIR instead of the working directory\n"
         "  --dry-run      do all that a run does but write: print each record that a run\n"
         "                 would create or update, then the report\n"
         "  -v, --verbose  before the report, print a line for each record looked at\n"
         "  -q, --quiet    print only the records written, refused, withheld or left\n"
         "                 stale, then the report; nothing when every record is current\n"
         "  --check        load the two files, print each zone's name and number of\n"
         "                 hosts, warn of values still to fill in, and make no request\n"
         "  --help         print this text\n"
         "  --version      print the version\n"
         "\n"
         "Files, in the working directory or in DIR (the service reads /etc/zonekeeper):\n"
         "  config.json    the zones and hosts to keep current\n"
         "  api-key.json   the credential for the Cloudflare API\n"
         "\n"
         "Exit statuses:\n"
         "  0    the run is done and nothing was refused; --check: nothing to warn of\n"
         "  1    the run is done, but a write was refused or a stale duplicate left;\n"
         "       --check: a warning was given\n"
         "  64   the command line cannot be used\n"
         "  75   a temporary failure: no public address, a zone that changed while it\n"
         "       was read, or Cloudflare asking to wait (429, 500 to 599)\n"
         "  101  any other failure; --check: the files cannot be loaded\n"
         "\n"
         "The full reference: man zonekeeper\n";
}

std::string version_text() { return std::string("zonekeeper ") + kVersion + "\n"; }
