/*
 * Checks how outside text is shown in diagnostics, comparing whole results byte for byte. One
 * table runs each text through both quoted() and plain_or_quoted(), which share the same escapes
 * but differ in when they add quotes. The other tests pin the length limits: quoted() cuts at 200
 * input bytes unless told otherwise, while plain_or_quoted() passes plain text of any length
 * unless given a limit.
 */
#include "text/quoting.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// quoted and plain differ just where the text can be shown as it is; where they are equal,
// plain_or_quoted() fell back to quoted().
struct Shown {
  const char* name;
  std::string_view bytes;
  std::string_view quoted;  // text::quoted(bytes), whole
  std::string_view plain;   // text::plain_or_quoted(bytes), whole
};
// A quote or backslash inside the text does not force quoting, but a quote in front does, as the
// result would look quoted already. U+E0001 shows the surrogate pair: less 0x10000 it is 0xD0001,
// whose upper bits give 0xD800 + 0x340 = 0xDB40 and whose low ten bits give 0xDC01. Malformed
// sequences are escaped one byte at a time.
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
    {"other C0 controls", "\x01\x1B[31m", R"("\u0001\u001b[31m")", R"("\u0001\u001b[31m")"},
    {"DEL", "a\x7F", R"("a\u007f")", R"("a\u007f")"},
    {"C1 CSI", "a\xC2\x9B", R"("a\u009b")", R"("a\u009b")"},
    {"a right-to-left override",
     "1.2.3.4\xE2\x80\xAE"
     "cba",
     R"("1.2.3.4\u202ecba")", R"("1.2.3.4\u202ecba")"},
    {"a zero-width space",
     "a\xE2\x80\x8B"
     "b",
     R"("a\u200bb")", R"("a\u200bb")"},
    {"a byte-order mark",
     "\xEF\xBB\xBF"
     "a",
     R"("\ufeffa")", R"("\ufeffa")"},
    {"a soft hyphen", "a\xC2\xAD", R"("a\u00ad")", R"("a\u00ad")"},
    {"a tag character", "a\xF3\xA0\x80\x81", R"("a\udb40\udc01")", R"("a\udb40\udc01")"},
    {"a line separator",
     "a\xE2\x80\xA8"
     "b",
     R"("a\u2028b")", R"("a\u2028b")"},
    {"a paragraph separator", "a\xE2\x80\xA9", R"("a\u2029")", R"("a\u2029")"},
    {"an emoji is no format character", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\"",
     "\xF0\x9F\x98\x80"},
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

struct Cut {
  const char* name;
  std::string bytes;
  std::string quoted;  // text::quoted(bytes), whole
};

// The limit counts input bytes, not output: 200 line feeds fit and come out as 400 characters. A
// two-byte character that starts at byte 200 is left out whole, so 199 bytes remain; a stray byte
// counts as one and still fits.
TEST(Quoting, QuotesAtMost200BytesOfWholeCharacters) {
  const std::string a199(199, 'a'), a200(200, 'a');
  const Cut cases[] = {
      {"200 bytes, whole", a200, '"' + a200 + '"'},
      {"201 bytes", a200 + "b", '"' + a200 + "\"..."},
      {"60,000 bytes", std::string(60000, 'x'), '"' + std::string(200, 'x') + "\"..."},
      {"a character across the edge", a199 + "\xC3\xA9", '"' + a199 + "\"..."},
      {"a character ending at the edge",
       std::string(198, 'a') + "\xC3\xA9"
                               "b",
       '"' + std::string(198, 'a') + "\xC3\xA9\"..."},
      {"a stray byte at the edge", a199 + "\xFF\xFF", '"' + a199 + "\\xff\"..."},
      {"escapes count as the byte they stand for", std::string(200, '\n') + "a",
       '"' +
           [] {
             std::string escapes;
             for (int i = 0; i < 200; ++i) escapes += "\\n";
             return escapes;
           }() +
           "\"..."},
  };
  for (const Cut& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::quoted(c.bytes), c.quoted);
  }
}

TEST(Quoting, PlainTextIsShownWholeWhateverItsLength) {
  const std::string path = "/" + std::string(300, 'p');
  EXPECT_EQ(text::plain_or_quoted(path), path);
  // The line feed at the end forces quoting, and then the default limit applies: "/" and 199
  // letters are kept, and the line feed itself is cut away.
  EXPECT_EQ(text::plain_or_quoted(path + "\n"),
            '"' + std::string("/") + std::string(199, 'p') + "\"...");
}

TEST(Quoting, PlainTextPastItsLimitIsQuotedAndCut) {
  const std::string url = "https://h/" + std::string(300, 'p');
  // The limit is inclusive: exactly 200 bytes stay plain, while the full 310 are quoted and cut.
  EXPECT_EQ(text::plain_or_quoted(url.substr(0, 200), 200), url.substr(0, 200));
  EXPECT_EQ(text::plain_or_quoted(url, 200), '"' + url.substr(0, 200) + "\"...");
}

}  // namespace
