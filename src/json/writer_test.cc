/*
 * Compares whole written objects with the exact text expected.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

namespace {

TEST(WriteObject, IsCompactAndEscapesOnlyWhatItMust) {
  EXPECT_EQ(json::write_object({}), "{}");
  // The flag makes the first 1 a bare number; without it the same digit comes out quoted.
  EXPECT_EQ(json::write_object({{"type", "A"}, {"ttl", "1", true}, {"n", "1"}}),
            R"({"type":"A","ttl":1,"n":"1"})");
  EXPECT_EQ(json::write_object({{"q\"b\\", "\b\f\n\r\t\x01\x1f\x7f/\xC3\xA9"}}),
            "{\"q\\\"b\\\\\":\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\xC3\xA9\"}");
}

}  // namespace
