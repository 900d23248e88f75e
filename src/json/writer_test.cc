#include "json/writer.h"

#include <gtest/gtest.h>

namespace {

TEST(WriteStringObject, IsCompactAndEscapesOnlyWhatItMust) {
  EXPECT_EQ(json::write_string_object({}), "{}");
  EXPECT_EQ(json::write_string_object({{"type", "A"}, {"ttl", "1"}}), R"({"type":"A","ttl":"1"})");
  EXPECT_EQ(json::write_string_object({{"q\"b\\", "\b\f\n\r\t\x01\x1f\x7f/\xC3\xA9"}}),
            "{\"q\\\"b\\\\\":\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\xC3\xA9\"}");
}

}  // namespace
