/*
 * Checks parse_options() by running tables of command lines through it and comparing the parsed
 * fields, or the whole problem text, with what each row expects. A helper turns a row's strings
 * into an argv, so the real getopt_long() does the reading. Rows run one after another in one
 * process and share getopt_long()'s global state, which parse_options() resets at its start. A
 * separate test leaves that state in the middle of an element to show that the reset works.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings.h"

namespace {

// Parses `args` as the arguments after argv[0].
bool parse(const std::vector<std::string>& args, Options* options, std::string* problem) {
  // getopt_long() wants writable char pointers, so the strings here own the bytes and argv only
  // points into them. The pointers are taken once the vector is complete, because growing it could
  // move the strings and leave earlier pointers dangling. The first string stands in for argv[0],
  // which parsing skips.
  std::vector<std::string> strings{"zonekeeper"};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  // The null ends argv as it does for main(), and argc leaves it out.
  argv.push_back(nullptr);
  return parse_options(static_cast<int>(strings.size()), argv.data(), options, problem);
}

// The braces of `want` fill Options by position: mode, verbose, quiet, directory. A change in the
// order of those fields has to be made in the rows too.
struct GoodLine {
  const char* name;
  std::vector<std::string> args;
  Options want;
};
// An option may repeat itself, so "-vv" and "--quiet -q" pass; the second names the same kind by
// another spelling. An argument after -C is its value whatever it looks like, hence "--check" as a
// directory with the mode still kRun. In "--directory=conf=x" the name ends at the first '=',
// which leaves "conf=x" as the value. In "-qC conf" one element holds two options, and the last of
// them takes the next argument.
const GoodLine kGoodLines[] = {
    {"nothing", {}, {Mode::kRun, false, false, ""}},
    {"-- alone", {"--"}, {Mode::kRun, false, false, ""}},
    {"-v", {"-v"}, {Mode::kRun, true, false, ""}},
    {"--verbose, then --", {"--verbose", "--"}, {Mode::kRun, true, false, ""}},
    {"-v twice in one", {"-vv"}, {Mode::kRun, true, false, ""}},
    {"-q", {"-q"}, {Mode::kRun, false, true, ""}},
    {"--quiet twice", {"--quiet", "-q"}, {Mode::kRun, false, true, ""}},
    {"--dry-run", {"--dry-run"}, {Mode::kDryRun, false, false, ""}},
    {"--dry-run -v", {"--dry-run", "-v"}, {Mode::kDryRun, true, false, ""}},
    {"--verbose --dry-run", {"--verbose", "--dry-run"}, {Mode::kDryRun, true, false, ""}},
    {"--quiet --dry-run", {"--quiet", "--dry-run"}, {Mode::kDryRun, false, true, ""}},
    {"--dry-run twice", {"--dry-run", "--dry-run"}, {Mode::kDryRun, false, false, ""}},
    {"--check", {"--check"}, {Mode::kCheck, false, false, ""}},
    {"--help", {"--help"}, {Mode::kHelp, false, false, ""}},
    {"--version", {"--version"}, {Mode::kVersion, false, false, ""}},
    {"-C DIR", {"-C", "/etc/zonekeeper"}, {Mode::kRun, false, false, "/etc/zonekeeper"}},
    {"-CDIR", {"-Cconf"}, {Mode::kRun, false, false, "conf"}},
    {"--directory DIR", {"--directory", "a b"}, {Mode::kRun, false, false, "a b"}},
    {"--directory=DIR", {"--directory=conf=x"}, {Mode::kRun, false, false, "conf=x"}},
    {"-C after -q, joined", {"-qC", "conf"}, {Mode::kRun, false, true, "conf"}},
    {"a directory that looks like an option",
     {"-C", "--check"},
     {Mode::kRun, false, false, "--check"}},
    {"-C with --check", {"--check", "-C", "conf"}, {Mode::kCheck, false, false, "conf"}},
    {"-C with --help", {"-Cconf", "--help"}, {Mode::kHelp, false, false, "conf"}},
    {"-C with --dry-run -v",
     {"--dry-run", "--directory=conf", "-v"},
     {Mode::kDryRun, true, false, "conf"}},
    {"-C before --", {"-C", "conf", "--"}, {Mode::kRun, false, false, "conf"}},
};

TEST(ParseOptions, TakesEachCommandLineThatMakesSense) {
  for (const GoodLine& c : kGoodLines) {
    SCOPED_TRACE(c.name);
    // Starts from values that a plain run does not have, so that a field parse_options() failed to
    // set shows up: the row "nothing" wants kRun, false, false and an empty directory.
    Options options{Mode::kHelp, true, true, "stale"};
    std::string problem;
    // A refused line ends the whole test here, since the fields would mean nothing.
    ASSERT_TRUE(parse(c.args, &options, &problem)) << problem;
    EXPECT_EQ(options.mode, c.want.mode);
    EXPECT_EQ(options.verbose, c.want.verbose);
    EXPECT_EQ(options.quiet, c.want.quiet);
    EXPECT_EQ(options.directory, c.want.directory);
  }
}

// `want` is compared in full, so a row also fixes the quoting and which of several problems is
// told.
struct BadLine {
  const char* name;
  std::vector<std::string> args;
  const char* want;  // the whole problem
};
// getopt_long() itself accepts "--dry" as --dry-run; the refusal comes from comparing the spelled
// name with the full one. "--dir conf" is caught the same way, but "--dir" alone comes back as a
// missing value and is refused in missing_value(). In "-vx" the element is still the current one
// when x is read, so the message can quote it whole. An empty directory is "after" the option when
// optind moved by two, as for -C and an empty argument, and "in" it when it moved by one, as for
// "--directory=". Short options are named by letter alone, so "-Ca" is reported as "-C".
const BadLine kBadLines[] = {
    {"a mistyped option", {"--dry-rn"}, R"(unknown option "--dry-rn"; see zonekeeper --help)"},
    {"an unambiguous prefix", {"--dry"}, R"(unknown option "--dry"; see zonekeeper --help)"},
    {"an ambiguous prefix", {"--ver"}, R"(unknown option "--ver"; see zonekeeper --help)"},
    {"a prefix with a value", {"--dry=1"}, R"(unknown option "--dry=1"; see zonekeeper --help)"},
    {"a letter case of its own", {"--Check"}, R"(unknown option "--Check"; see zonekeeper --help)"},
    {"a value", {"--check=yes"}, R"(unexpected value in "--check=yes"; see zonekeeper --help)"},
    {"an empty value", {"--help="}, R"(unexpected value in "--help="; see zonekeeper --help)"},
    {"an unknown short option", {"-h"}, R"(unknown option "-h"; see zonekeeper --help)"},
    {"a long option with one dash",
     {"-dry-run"},
     R"(unknown option "-d" in "-dry-run"; see zonekeeper --help)"},
    {"an unknown letter after -v",
     {"-vx"},
     R"(unknown option "-x" in "-vx"; see zonekeeper --help)"},
    {"an operand", {"config.json"}, R"(unexpected argument "config.json"; see zonekeeper --help)"},
    {"a lone dash", {"-"}, R"(unexpected argument "-"; see zonekeeper --help)"},
    {"an operand after an option",
     {"--dry-run", "now"},
     R"(unexpected argument "now"; see zonekeeper --help)"},
    {"an option after --",
     {"--", "--dry-run"},
     R"(unexpected argument "--dry-run"; see zonekeeper --help)"},
    {"an operand before an option",
     {"x", "--bogus"},
     R"(unexpected argument "x"; see zonekeeper --help)"},
    {"an empty argument", {""}, R"(unexpected argument ""; see zonekeeper --help)"},
    {"a line feed stays quoted", {"--a\nb"}, R"(unknown option "--a\nb"; see zonekeeper --help)"},
    {"--check --dry-run",
     {"--check", "--dry-run"},
     R"("--check" and "--dry-run" cannot be combined; see zonekeeper --help)"},
    {"--dry-run --check",
     {"--dry-run", "-v", "--check"},
     R"("--dry-run" and "--check" cannot be combined; see zonekeeper --help)"},
    {"--help --version",
     {"--help", "--version"},
     R"("--help" and "--version" cannot be combined; see zonekeeper --help)"},
    {"-v --check",
     {"-v", "--check"},
     R"("-v" and "--check" cannot be combined; see zonekeeper --help)"},
    {"--help --verbose",
     {"--help", "--verbose"},
     R"("--help" and "--verbose" cannot be combined; see zonekeeper --help)"},
    {"--version -v",
     {"--version", "-vv"},
     R"("--version" and "-v" cannot be combined; see zonekeeper --help)"},
    {"-q --verbose",
     {"-q", "--verbose"},
     R"("-q" and "--verbose" cannot be combined; see zonekeeper --help)"},
    {"-v -q in one", {"-vq"}, R"("-v" and "-q" cannot be combined; see zonekeeper --help)"},
    {"--quiet --check",
     {"--quiet", "--check"},
     R"("--quiet" and "--check" cannot be combined; see zonekeeper --help)"},
    {"--version --quiet",
     {"--version", "--quiet"},
     R"("--version" and "--quiet" cannot be combined; see zonekeeper --help)"},
    {"a value for --quiet",
     {"--quiet=yes"},
     R"(unexpected value in "--quiet=yes"; see zonekeeper --help)"},
    {"-C last", {"--check", "-C"}, R"(missing directory after "-C"; see zonekeeper --help)"},
    {"-C last, joined to -v", {"-vC"}, R"(missing directory after "-vC"; see zonekeeper --help)"},
    {"--directory last",
     {"--directory"},
     R"(missing directory after "--directory"; see zonekeeper --help)"},
    {"a prefix of --directory last", {"--dir"}, R"(unknown option "--dir"; see zonekeeper --help)"},
    {"a prefix of --directory with a value",
     {"--dir", "conf"},
     R"(unknown option "--dir"; see zonekeeper --help)"},
    {"a prefix of --directory=DIR",
     {"--direct=conf"},
     R"(unknown option "--direct=conf"; see zonekeeper --help)"},
    {"-C of an empty argument",
     {"-C", "", "--check"},
     R"(empty directory after "-C"; see zonekeeper --help)"},
    {"--directory of an empty argument",
     {"--directory", ""},
     R"(empty directory after "--directory"; see zonekeeper --help)"},
    {"--directory=",
     {"--directory="},
     R"(empty directory in "--directory="; see zonekeeper --help)"},
    {"two directories",
     {"-C", "a", "--directory=b"},
     R"(more than one directory: "-C" and "--directory=b"; see zonekeeper --help)"},
    {"the same directory twice",
     {"-Ca", "-Ca"},
     R"(more than one directory: "-C" and "-C"; see zonekeeper --help)"},
    {"an operand after -C DIR",
     {"-C", "conf", "conf"},
     R"(unexpected argument "conf"; see zonekeeper --help)"},
    {"the first problem counts",
     {"--check", "--dry-run", "--bogus"},
     R"("--check" and "--dry-run" cannot be combined; see zonekeeper --help)"},
};

TEST(ParseOptions, RefusesEachBadCommandLineWithExactProblem) {
  for (const BadLine& c : kBadLines) {
    SCOPED_TRACE(c.name);
    Options options;
    // Fresh for each row, so that text left by an earlier row cannot match.
    std::string problem;
    EXPECT_FALSE(parse(c.args, &options, &problem));
    EXPECT_EQ(problem, c.want);
  }
}

// Bytes that are no UTF-8 become \xNN, each byte of a sequence cut short
// too; well-formed UTF-8 stays as it is, and JSON's escapes stay.
const BadLine kBytesThatAreNoUtf8[] = {
    {"0xFF after UTF-8",
     {"--caf\xC3\xA9\xFF"},
     "unknown option \"--caf\xC3\xA9\\xff\"; see zonekeeper --help"},
    {"a sequence cut short",
     {"\xE2\x82"},
     R"(unexpected argument "\xe2\x82"; see zonekeeper --help)"},
    {"a sequence cut short by a quote",
     {"--a\xE2\x82\"\n"},
     R"(unknown option "--a\xe2\x82\"\n"; see zonekeeper --help)"},
    {"an overlong form and a surrogate",
     {"--\xC0\xAF\xED\xA0\x80"},
     R"(unknown option "--\xc0\xaf\xed\xa0\x80"; see zonekeeper --help)"},
    {"in a value",
     {"--check=\xFE"},
     R"(unexpected value in "--check=\xfe"; see zonekeeper --help)"},
    {"an unknown short option",
     {"-v\xFF"},
     R"(unknown option "-\xff" in "-v\xff"; see zonekeeper --help)"},
    {"a directory's prefix",
     {"--dir\xFF=x"},
     R"(unknown option "--dir\xff=x"; see zonekeeper --help)"},
    {"four bytes and a lone continuation byte",
     {"\xF0\x9F\x98\x80\x80"},
     "unexpected argument \"\xF0\x9F\x98\x80\\x80\"; see zonekeeper --help"},
};

// Rows whose expected text keeps real UTF-8 bytes use ordinary literals, where "\\xff" is four
// characters; the others use raw ones. For "-v\xFF" the unknown byte travels through optopt as an
// int and is cast back to a char before it is quoted.
TEST(ParseOptions, QuotesBytesThatAreNoUtf8AsHexEscapes) {
  for (const BadLine& c : kBytesThatAreNoUtf8) {
    SCOPED_TRACE(c.name);
    Options options;
    std::string problem;
    EXPECT_FALSE(parse(c.args, &options, &problem));
    EXPECT_EQ(problem, c.want);
  }
}

TEST(ParseOptions, ParsesAfreshEachTime) {
  Options options;
  std::string problem;
  // The unknown x ends parsing while getopt_long() still points at the v behind it, in strings
  // that are gone once parse() returns. Without the reset of optind to 0, the next call would go
  // on from there; verbose staying false shows that it does not.
  ASSERT_FALSE(parse({"-xv"}, &options, &problem));  // stops inside the element
  ASSERT_TRUE(parse({"--check"}, &options, &problem)) << problem;
  EXPECT_EQ(options.mode, Mode::kCheck);
  EXPECT_FALSE(options.verbose);
}

// Compares with kVersion rather than a literal, so a new version number needs no change here.
TEST(VersionText, IsTheNameAndTheProjectVersion) {
  EXPECT_EQ(version_text(), std::string("zonekeeper ") + kVersion + "\n");
}

}  // namespace
