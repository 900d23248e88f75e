/*
 * Runs read_text_file() against real files and compares describe()'s whole text, so a changed
 * kind, message or line layout fails here. Files made by temp_file() carry the running test's
 * name, which keeps tests from overwriting each other's.
 */
#include "files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

// A test that needs several files at once must give each its own suffix, or the later call
// overwrites the earlier file.
std::string temp_file(std::string_view bytes, std::string_view suffix = "") {
  std::string path = ::testing::TempDir() + "files_test_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                     std::string(suffix);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the path is used.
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
  // A link left by an aborted run would make symlink(2) fail with EEXIST.
  std::remove(link.c_str());
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  // 04600 carries the set-user-ID bit, so a mask of 0777 in place of 07777 would fail here. Each
  // mode lets the owner read, which the open needs.
  for (const mode_t want : {mode_t{0604}, mode_t{0640}, mode_t{04600}}) {
    SCOPED_TRACE(testing::Message() << std::oct << want);
    ASSERT_EQ(::chmod(path.c_str(), want), 0);
    for (const std::string& read : {path, link}) {
      std::string text;
      ReadError error;
      // Reset for each read, so that a mode left from the previous one cannot pass for a fresh
      // result.
      mode_t mode = 0;
      ASSERT_TRUE(read_text_file(read.c_str(), &text, &error, &mode));
      EXPECT_EQ(mode, want);
    }
  }
  std::remove(link.c_str());
  std::remove(path.c_str());
}

TEST(ReadTextFile, DescribesAMissingFile) {
  std::string text;
  ReadError error;
  ASSERT_FALSE(read_text_file("/nonexistent/config.json", &text, &error));
  EXPECT_EQ(describe(error),
            "could not read the file:\n"
            "  kind: NotFound\n"
            "  message: No such file or directory\n"
            "  os error: 2");
}

TEST(ReadTextFile, DescribesADirectory) {
  std::string text;
  ReadError error;
  ASSERT_FALSE(read_text_file("/", &text, &error));
  EXPECT_EQ(describe(error),
            "could not read the file:\n"
            "  kind: IsADirectory\n"
            "  message: Is a directory\n"
            "  os error: 21");
}

TEST(ReadTextFile, ReadsOnlyRegularFilesUpToTheLimit) {
  const std::string fifo = ::testing::TempDir() + "files_test_fifo";
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string at_limit = temp_file("", "_at");
  // truncate(2) extends the empty file with zero bytes. NUL is valid UTF-8, so the file at the
  // limit also passes the encoding check.
  ASSERT_EQ(::truncate(at_limit.c_str(), kMaxFileBytes), 0);
  const std::string past_limit = temp_file("", "_past");
  // One byte more, 16777217, is the smallest size refused.
  ASSERT_EQ(::truncate(past_limit.c_str(), kMaxFileBytes + 1), 0);
  const char* not_regular =
      "could not read the file:\n"
      "  kind: InvalidInput\n"
      "  message: not a regular file";
  const char* too_large =
      "could not read the file:\n"
      "  kind: FileTooLarge\n"
      "  message: the file holds more than 16 MiB";
  // A FIFO without a writer would block a plain open() for good.
  const std::pair<std::string, const char*> cases[] = {{fifo, not_regular},
                                                       {"/dev/zero", not_regular},
                                                       {"/dev/null", not_regular},
                                                       {past_limit, too_large}};
  // These failures are found by the program itself, so the wanted texts have no "os error" line.
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(path);
    std::string text;
    ReadError error;
    ASSERT_FALSE(read_text_file(path.c_str(), &text, &error));
    EXPECT_EQ(describe(error), want);
  }
  std::string text;
  ReadError error;
  EXPECT_TRUE(read_text_file(at_limit.c_str(), &text, &error));
  EXPECT_EQ(text.size(), kMaxFileBytes);
  for (const std::string& path : {fifo, at_limit, past_limit}) std::remove(path.c_str());
}

TEST(ReadTextFile, RefusesBytesThatAreNotUtf8) {
  // In order: a byte UTF-8 never uses, an overlong "/", the surrogate U+D800, U+110000 just past
  // the last code point, and a three-byte sequence cut off after two bytes.
  const std::string_view bad[] = {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                  "a\xE2\x82"};
  for (std::string_view bytes : bad) {
    // Every round reuses one path; opening the stream truncates it, so no bytes of the previous
    // case remain.
    std::string path = temp_file(bytes);
    std::string text;
    ReadError error;
    ASSERT_FALSE(read_text_file(path.c_str(), &text, &error));
    EXPECT_EQ(describe(error),
              "could not read the file:\n"
              "  kind: InvalidData\n"
              "  message: stream did not contain valid UTF-8");
    std::remove(path.c_str());
  }
}

}  // namespace
