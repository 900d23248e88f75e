/*
 * Runs the file reader against real files, links, a FIFO and devices, and compares whole messages,
 * so that a change of wording shows up too. Refused files go through refusal(), which joins
 * read_text_file() and describe() as a stop would show them. The working-directory tests change
 * the process's directory through in_directory(), which goes back afterwards so that later tests
 * start where they should.
 */
#include "files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <utility>

#include "test_helpers.h"

namespace {

// The running test's name is part of the path, which keeps tests from overwriting each other's
// files; `suffix` separates several files within one test. An existing file is truncated.
std::string temp_file(std::string_view bytes, std::string_view suffix = "") {
  std::string path = ::testing::TempDir() + "files_test_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                     std::string(suffix);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(ReadTextFile, ReadsUtf8Whole) {
  std::string path = temp_file("{\"a\":\"\xC3\xA9\"}\n");
  std::string text;
  ReadError error;
  ASSERT_TRUE(read_text_file(path.c_str(), &text, &error));
  EXPECT_EQ(text, "{\"a\":\"\xC3\xA9\"}\n");
  std::remove(path.c_str());
}

// The mode is that of the file read, not of a symbolic link to it.
TEST(ReadTextFile, GivesThePermissionBitsOfTheFileRead) {
  const std::string path = temp_file("{}");
  const std::string link = path + "_link";
  // A link left by an earlier run that was cut short would make symlink() fail with EEXIST.
  std::remove(link.c_str());
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  // 04600 has the set-user-ID bit, so the test fails if the mask is narrowed from 07777 to 0777.
  for (const mode_t want : {mode_t{0604}, mode_t{0640}, mode_t{04600}}) {
    SCOPED_TRACE(testing_helpers::octal(want));
    ASSERT_EQ(::chmod(path.c_str(), want), 0);
    for (const std::string& read : {path, link}) {
      std::string text;
      ReadError error;
      mode_t mode = 0;
      ASSERT_TRUE(read_text_file(read.c_str(), &text, &error, &mode));
      EXPECT_EQ(mode, want);
    }
  }
  std::remove(link.c_str());
  std::remove(path.c_str());
}

// Expected only after errors that carry an errno; the program's own refusals, such as those for
// size or UTF-8, end without it.
constexpr const char* kWhere =
    " (the files are read from the working directory or from -C DIR; the service reads "
    "/etc/zonekeeper)";

// The stop's message for `path`, which read_text_file() must refuse.
std::string refusal(const std::string& path) {
  std::string text;
  ReadError error;
  // EXPECT_ and not ASSERT_, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_FALSE(read_text_file(path.c_str(), &text, &error));
  return describe(error, path);
}

TEST(ReadTextFile, NamesTheFileAndTheReasonOfTheSystem) {
  const std::string missing = "/nonexistent/config.json";
  EXPECT_EQ(refusal(missing), "cannot read " + missing + ": No such file or directory" + kWhere);
  EXPECT_EQ(refusal("/"), std::string("cannot read /: Is a directory") + kWhere);
  // A regular file stands where a directory is needed, so open() fails with ENOTDIR.
  const std::string not_a_directory = temp_file("{}") + "/api-key.json";
  EXPECT_EQ(refusal(not_a_directory),
            "cannot read " + not_a_directory + ": Not a directory" + kWhere);
}

TEST(ReadTextFile, ReadsOnlyRegularFilesUpToTheLimit) {
  const std::string fifo = ::testing::TempDir() + "files_test_fifo";
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string at_limit = temp_file("", "_at");
  // truncate() extends the empty file with NUL bytes, which are valid UTF-8, so size alone decides
  // the outcome for both files.
  ASSERT_EQ(::truncate(at_limit.c_str(), kMaxFileBytes), 0);
  const std::string past_limit = temp_file("", "_past");
  ASSERT_EQ(::truncate(past_limit.c_str(), kMaxFileBytes + 1), 0);
  const std::string not_regular = ": not a regular file";
  const std::string too_large = ": the file holds more than 16 MiB";
  // A FIFO without a writer would block a plain open() for good.
  const std::pair<std::string, std::string> cases[] = {{fifo, not_regular},
                                                       {"/dev/zero", not_regular},
                                                       {"/dev/null", not_regular},
                                                       {past_limit, too_large}};
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(refusal(path), "cannot read " + path + want);
  }
  std::string text;
  ReadError error;
  // The limit itself is allowed: 16777216 bytes pass, while the file one byte longer was refused
  // above.
  EXPECT_TRUE(read_text_file(at_limit.c_str(), &text, &error));
  EXPECT_EQ(text.size(), kMaxFileBytes);
  for (const std::string& path : {fifo, at_limit, past_limit}) std::remove(path.c_str());
}

TEST(ReadTextFile, RefusesBytesThatAreNotUtf8) {
  // In order: a byte that UTF-8 never uses, an overlong form, a surrogate, a code point above
  // U+10FFFF, and a sequence cut off by the end of the file.
  const std::string_view bad[] = {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                  "a\xE2\x82"};
  for (std::string_view bytes : bad) {
    std::string path = temp_file(bytes);
    EXPECT_EQ(refusal(path), "cannot read " + path + ": stream did not contain valid UTF-8");
    std::remove(path.c_str());
  }
}

// A path that would break the line, or the text, is quoted; any other is
// shown as it is.
TEST(DescribeReadError, QuotesOnlyAPathThatWouldBreakTheLine) {
  const ReadError error{"not a regular file", std::nullopt};
  // The expected texts with quotes are raw strings: their \n is a backslash and an n, so the
  // message stays on one line.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/home/a b/config.json", "cannot read /home/a b/config.json: not a regular file"},
      {"/tmp/a\nb/config.json", R"(cannot read "/tmp/a\nb/config.json": not a regular file)"},
      {"/tmp/\xFF/config.json", R"(cannot read "/tmp/\xff/config.json": not a regular file)"},
  };
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(describe(error, path), want);
  }
}

// Runs `step` in the directory `directory`, then returns to where it was.
template <typename Step>
void in_directory(const std::string& directory, Step step) {
  // The old directory is held as a descriptor, so the way back does not depend on any path.
  const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(back, 0);
  ASSERT_EQ(::chdir(directory.c_str()), 0);
  // A fatal assertion inside `step` returns from the lambda only, so fchdir() below still runs.
  step();
  ASSERT_EQ(::fchdir(back), 0);
  ::close(back);
}

TEST(PathInWorkingDirectory, JoinsTheWorkingDirectoryAndTheName) {
  // TempDir() may end in a slash or lead through a symbolic link, whereas getcwd() gives a
  // resolved path; realpath() makes the two comparable. It allocates the result, hence the free().
  char* real = ::realpath(::testing::TempDir().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string directory = real;
  std::free(real);
  in_directory(directory, [&] {
    EXPECT_EQ(path_in_working_directory("config.json"), directory + "/config.json");
    EXPECT_EQ(path_in_working_directory("etc/zonekeeper"), directory + "/etc/zonekeeper");
    EXPECT_EQ(path_in_working_directory("/etc/zonekeeper"), "/etc/zonekeeper");
  });
  // At the root the join must not double the slash into "//config.json".
  in_directory("/", [] { EXPECT_EQ(path_in_working_directory("config.json"), "/config.json"); });
}

TEST(PathInWorkingDirectory, IsTheNameWhenTheDirectoryIsGone) {
  const std::string gone = ::testing::TempDir() + "files_test_gone";
  ::rmdir(gone.c_str());
  ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
  in_directory(gone, [&] {
    // Removing the directory the process stands in makes current_path() report an error, which
    // leads to the fallback that returns the bare name.
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    EXPECT_EQ(path_in_working_directory("config.json"), "config.json");
  });
}

}  // namespace
