#include "text/quoting.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct Shown {
  const char* name;
  std::string_view bytes;
  std::string_view quoted;  // text::quoted(bytes), whole
  std::string_view plain;   // text::plain_or_quoted(bytes), whole
};
constexpr Shown kShown[] = {
    {"a path", "/etc/zonekeeper/config.json", "\"/etc/zonekeeper/config.json\"",
     "/etc/zonekeeper/config.json"},
    {"spaces and UTF-8", "/home/a b/caf\xC3\xA9", "\"/home/a b/caf\xC3\xA9\"",
     "/home/a b/caf\xC3\xA9"},
    {"empty", "", R"("")", ""},
    {"a quote inside", "a\"b", R"("a\"b")", "a\"b"},
    {"a quote first", "\"a", R"("\"a")", R"("\"a")"},
    {"a backslash", "a\\b", R"("a\\b")", "a\\b"},
    {"a line feed", "a\nb", R"("a\nb")", R"("a\nb")"},
    {"a tab", "a\tb", R"("a\tb")", R"("a\tb")"},
    {"DEL", "a\x7F", "\"a\x7F\"", "\"a\x7F\""},
    {"C1 CSI", "a\xC2\x9B", "\"a\xC2\x9B\"", "\"a\xC2\x9B\""},
    {"U+00A0 is no control", "a\xC2\xA0", "\"a\xC2\xA0\"", "a\xC2\xA0"},
    {"a byte that is no UTF-8", "caf\xC3\xA9\xFF", "\"caf\xC3\xA9\\xff\"", "\"caf\xC3\xA9\\xff\""},
    {"a sequence cut short", "\xE2\x82", R"("\xe2\x82")", R"("\xe2\x82")"},
    {"an overlong form", "\xC0\xAF", R"("\xc0\xaf")", R"("\xc0\xaf")"},
    {"a surrogate", "\xED\xA0\x80", R"("\xed\xa0\x80")", R"("\xed\xa0\x80")"},
};

TEST(Quoting, ShowsEachTextOnOneLineOfUtf8) {
  for (const Shown& c : kShown) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::quoted(c.bytes), c.quoted);
    EXPECT_EQ(text::plain_or_quoted(c.bytes), c.plain);
  }
}

}  // namespace
