// Decoding bodies as text: byte-order marks, charset labels, the legacy
// encodings through ICU, and U+FFFD for malformed input.
#include "http/text_decoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* name;               // shown when the case fails
  // A view made from a plain literal ends at the first NUL, so the rows with zero bytes use the sv
  // suffix, which keeps the full length: "\xFF\xFE\x41\x00"sv is 4 bytes, without the suffix it
  // would be 3.
  std::string_view body;          // the bytes received
  std::string_view content_type;  // the answer's Content-Type
  // Some literals are split because a hex escape takes in every hex digit after it: in "\xBF"
  // "abc" the letters a, b and c would otherwise join the escape.
  std::string_view want;          // the text, in UTF-8
};

using namespace std::string_view_literals;

// Many label rows use byte 0x80 because it tells the encodings apart: windows-1252 gives the euro
// sign, E2 82 AC, while UTF-8 finds it malformed and gives EF BF BD. In the GBK row, C4 E3 is a
// two-byte character, but 81 30 81 30 is a four-byte form of gb18030, for U+0080. In the malformed
// UTF-8 row, F0 9F 98 is a valid start cut short and becomes one U+FFFD, while ED A0 80 becomes
// three, since A0 cannot follow ED.
constexpr Case kCases[] = {
    {"no content type means UTF-8", "h\xC3\xA9", "", "h\xC3\xA9"},
    {"empty body", "", "text/plain; charset=utf-16le", ""},
    {"UTF-8 mark is dropped",
     "\xEF\xBB\xBF"
     "abc",
     "text/plain", "abc"},
    {"UTF-8 mark beats the label", "\xEF\xBB\xBF\xC3\xA9", "text/plain; charset=latin1",
     "\xC3\xA9"},
    {"UTF-16BE mark beats the label", "\xFE\xFF\x00\x41\x00\xE9"sv, "text/plain; charset=utf-8",
     "A\xC3\xA9"},
    {"UTF-16LE mark", "\xFF\xFE\x41\x00"sv, "", "A"},
    {"mark beats the replacement label", "\xFF\xFE\x41\x00"sv, "text/plain; charset=iso-2022-kr",
     "A"},
    {"label case, quotes and white space", "\x80", "text/plain; CharSet=\" LATIN1\t\"",
     "\xE2\x82\xAC"},
    {"white space around name and value", "\x80", "text/plain ;  charset = iso-8859-1 ",
     "\xE2\x82\xAC"},
    {"first charset counts", "\x80", "text/plain; charset=latin1; charset=utf-8", "\xE2\x82\xAC"},
    {"charset inside a quoted value is not a parameter", "\x80",
     "text/plain; q=\"a;charset=latin1\"; charset=utf-8", "\xEF\xBF\xBD"},
    {"no charset parameter means UTF-8", "\x80", "text/plain", "\xEF\xBF\xBD"},
    {"unknown label means UTF-8", "\xC3\xA9", "text/plain; charset=klingon", "\xC3\xA9"},
    {"latin1 is windows-1252", "\x80\xE9", "text/html; charset=latin1", "\xE2\x82\xAC\xC3\xA9"},
    {"ascii is windows-1252", "\x9F", "text/plain; charset=us-ascii", "\xC5\xB8"},
    {"UTF-16LE without a mark, surrogate pair", "\x41\x00\x3D\xD8\x00\xDE"sv,
     "text/plain; charset=utf-16", "A\xF0\x9F\x98\x80"},
    {"UTF-16BE lone surrogate and odd byte", "\xD8\x00\x00\x41\x00"sv,
     "text/plain; charset=utf-16be",
     "\xEF\xBF\xBD"
     "A\xEF\xBF\xBD"},
    {"Shift_JIS", "\x82\xA0", "text/plain; charset=shift_jis", "\xE3\x81\x82"},
    {"Shift_JIS lead byte at the end", "\x82", "text/plain; charset=sjis", "\xEF\xBF\xBD"},
    {"GBK decodes as gb18030", "\xC4\xE3\x81\x30\x81\x30", "text/plain; charset=gbk",
     "\xE4\xBD\xA0\xC2\x80"},
    {"EUC-KR", "\xB0\xA1", "text/plain; charset=korean", "\xEA\xB0\x80"},
    {"ISO-8859-16", "\xA4", "text/plain; charset=iso-8859-16", "\xE2\x82\xAC"},
    {"malformed UTF-8, maximal subparts",
     "a\xF0\x9F\x98"
     "b\xED\xA0\x80"
     "c\xC0\xAF"
     "d\xF4\x90\x80\x80"
     "e\xE2\x82",
     "application/json",
     "a\xEF\xBF\xBD"
     "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
     "c\xEF\xBF\xBD\xEF\xBF\xBD"
     "d\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
     "e\xEF\xBF\xBD"},
    {"replacement encoding", "abc", "text/plain; charset=hz-gb-2312", "\xEF\xBF\xBD"},
    {"replacement encoding, empty body", "", "text/plain; charset=replacement", ""},
    {"x-user-defined", "a\x80\xFF", "text/plain; charset=x-user-defined",
     "a\xEF\x9E\x80\xEF\x9F\xBF"},
};

// The replacement encoding gives one U+FFFD for a whole non-empty body, here abc, and nothing for
// an empty one. The x-user-defined row maps byte 0x80 to U+F780, which is EF 9E 80.
TEST(DecodeText, DecodesAsTheEncodingStandardSays) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(http::decode_text(c.body, c.content_type), c.want);
  }
}

// One label of each ASCII-compatible encoding the standard knows: a
// converter that fails to open would turn the text into U+FFFD.
constexpr const char* kEncodingLabels[] = {
    "utf-8",        "ibm866",         "iso-8859-2",   "iso-8859-3",     "iso-8859-4",
    "iso-8859-5",   "iso-8859-6",     "iso-8859-7",   "iso-8859-8",     "iso-8859-8-i",
    "iso-8859-10",  "iso-8859-13",    "iso-8859-14",  "iso-8859-15",    "iso-8859-16",
    "koi8-r",       "koi8-u",         "macintosh",    "windows-874",    "windows-1250",
    "windows-1251", "windows-1252",   "windows-1253", "windows-1254",   "windows-1255",
    "windows-1256", "windows-1257",   "windows-1258", "x-mac-cyrillic", "gbk",
    "gb18030",      "big5",           "euc-jp",       "iso-2022-jp",    "shift_jis",
    "euc-kr",       "x-user-defined",
};

// The UTF-16 labels stay out of the list, since they would pair up these bytes: A and z would make
// one character. iso-2022-jp can be in it because it starts in ASCII mode.
TEST(DecodeText, EveryEncodingDecodesAscii) {
  for (const char* label : kEncodingLabels) {
    SCOPED_TRACE(label);
    EXPECT_EQ(http::decode_text("Az 09", std::string("text/plain; charset=") + label), "Az 09");
  }
}

}  // namespace
