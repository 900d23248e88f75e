#include "files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

std::string temp_file(std::string_view bytes) {
  std::string path = ::testing::TempDir() + "files_test_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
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

TEST(ReadTextFile, RefusesBytesThatAreNotUtf8) {
  const std::string_view bad[] = {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xE2\x82"};
  for (std::string_view bytes : bad) {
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
