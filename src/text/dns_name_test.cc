// Names brought to the provider's form, and the names that have none, each
// with its whole message.
#include "text/dns_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// want is what to_dns_name() must store in *form; EXPECT_EQ compares it by content, since form is
// a std::string.
struct Converted {
  std::string_view name;
  const char* want;
};

// Some literals are split after an escape because \x takes as many hexadecimal digits as follow:
// in "\xBC" "cher" the c would otherwise be read as part of the escape. The rows cover the mapping
// (case, composed letters, U+3002 as a dot), input that is already an A-label, and the names that
// pass because label_character_problem() admits "_" anywhere and "*" as the whole first label.
constexpr Converted kConverted[] = {
    {"home.example.com", "home.example.com"},
    {"Home.Example.COM.", "home.example.com"},
    {"example.com", "example.com"},
    {"b\xC3\xBC"
     "cher.example.com",
     "xn--bcher-kva.example.com"},  // bücher
    {"B\xC3\x9C"
     "CHER.example.com",
     "xn--bcher-kva.example.com"},  // BÜCHER
    {"XN--BCHER-KVA.example.com", "xn--bcher-kva.example.com"},
    {"fa\xC3\x9F.de", "xn--fa-hia.de"},  // ß stays: non-transitional
    {"a\xE3\x80\x82"
     "example.com",
     "a.example.com"},                               // U+3002, a full stop
    {"h.example.com\xE3\x80\x82", "h.example.com"},  // also as the trailing dot
    {"_acme-challenge.example.com", "_acme-challenge.example.com"},
    {"*.example.com", "*.example.com"},
    {"*", "*"},
    {"a-1_b.example.com", "a-1_b.example.com"},
};

// A failed conversion ends the test at once, since form then holds nothing worth comparing; the
// rows after it are not tried.
TEST(ToDnsName, ConvertsToTheProvidersForm) {
  for (const Converted& c : kConverted) {
    SCOPED_TRACE(c.name);
    std::string form, problem;
    ASSERT_TRUE(text::to_dns_name(c.name, &form, &problem)) << problem;
    EXPECT_EQ(form, c.want);
  }
}

// Both limits are inclusive. name is 3 * 63 letters, three dots and 61 letters: 189 + 3 + 61 =
// 253. With a dot appended the input has 254 bytes, yet it passes, because to_dns_name() drops
// that dot before form_problem() measures the length.
TEST(ToDnsName, TakesALabelOf63BytesAndANameOf253) {
  const std::string label(63, 'a');
  const std::string name = label + "." + label + "." + label + "." + std::string(61, 'b');
  // Guards the sum above: if a label length is edited, this fails before the limit is tested with
  // the wrong size.
  ASSERT_EQ(name.size(), 253u);
  for (const std::string& good : {label + ".example.com", name, name + "."}) {
    SCOPED_TRACE(good);
    std::string form, problem;
    EXPECT_TRUE(text::to_dns_name(good, &form, &problem)) << problem;
  }
}

// The problem of a label holding `character`, given quoted with its code point.
std::string no_label_character(std::string_view character) {
  // character comes with its quotes and escapes already written out, so the expected text does not
  // depend on quoted() or code_point_name(), which build the real one.
  return "it holds the character " + std::string(character) +
         ": a label holds only letters, digits, \"-\" and \"_\"";
}
// Shared by a star beside other characters in the first label ("*h", "**") and a star alone in a
// later one ("h.*"), where begin is no longer 0.
constexpr const char* kMisplacedStar = R"(it holds "*" other than as its whole first label)";

// text is a view with its own length so that a case can hold a NUL; name labels the failure
// because text may be unprintable.
struct Refused {
  const char* name;       // shown when the case fails
  std::string_view text;  // the configured name
  std::string want;       // the problem, byte for byte
};

// The cases follow the order of the checks in to_dns_name(): forbidden characters, then the IDNA
// conversion, then the form of the result. A name with several faults gets the message of the
// first check that meets one, so moving a check can change the text expected here.
TEST(ToDnsName, RefusesWhatHasNoFormWithExactMessage) {
  const std::string label(63, 'a');
  const std::string long_label = std::string(64, 'a') + ".example.com";
  // Within the limit as written, 61 characters in 62 bytes, but too long once converted: "xn--",
  // the 60 ASCII letters and the hyphen after them already make 65 bytes, before the digits that
  // encode U+00FC.
  const std::string long_u_label =
      std::string(30, 'a') + "\xC3\xBC" + std::string(30, 'a') + ".com";
  // One byte over the limit: 189 + 3 + 62 = 254. Each label is still allowed, so only the length
  // of the whole name can refuse it.
  const std::string long_name = label + "." + label + "." + label + "." + std::string(62, 'b');
  // Four full labels and three dots: 4 * 63 + 3 = 255. The message is the same whether the
  // conversion or form_problem() finds it, as both take it from long_name().
  const std::string longest_ascii = label + "." + label + "." + label + "." + label;
  // Only one trailing dot is dropped: "." becomes empty, while "h.example.com.." keeps a dot with
  // an empty label behind it. The NUL case gives its length, 14, because a plain literal would end
  // at the NUL and leave just "h". The words after "IDNA does not convert it: " come from
  // idn2_strerror(), so these rows hold the library's wording too.
  const Refused cases[] = {
      {"empty", "", "it is empty"},
      {"a dot alone", ".", "it is empty"},
      {"two trailing dots", "h.example.com..", "it has an empty label"},
      {"a leading dot", ".h", "it has an empty label"},
      {"two dots inside", "h..example.com", "it has an empty label"},
      {"two full stops",
       "a\xE3\x80\x82\xE3\x80\x82"
       "b",
       "it has an empty label"},
      {"a leading space", " h.example.com", "it holds white space (U+0020)"},
      {"a tab", "h\t.example.com", "it holds white space (U+0009)"},
      {"a no-break space", "h\xC2\xA0.example.com", "it holds white space (U+00A0)"},
      {"an ideographic space", "h.example.com\xE3\x80\x80", "it holds white space (U+3000)"},
      {"a NUL", std::string_view("h\0.example.com", 14), "it holds a control character (U+0000)"},
      {"an escape", "h\x1B.example.com", "it holds a control character (U+001B)"},
      {"a zero-width space", "h\xE2\x80\x8B.example.com", "it holds a format character (U+200B)"},
      {"a soft hyphen",
       "h\xC2\xAD"
       "a.example.com",
       "it holds a format character (U+00AD)"},
      {"a byte-order mark", "\xEF\xBB\xBFh.example.com", "it holds a format character (U+FEFF)"},
      {"a tag character", "h\xF3\xA0\x80\x81.example.com", "it holds a format character (U+E0001)"},
      {"a label of 64 bytes", long_label, "it has a label longer than 63 bytes"},
      {"an A-label over 63 bytes", long_u_label, "it has a label longer than 63 bytes"},
      {"a name of 254 bytes", long_name, "it is longer than 253 bytes"},
      {"a name of 255 bytes", longest_ascii, "it is longer than 253 bytes"},
      {"bad punycode", "xn--zz.example.com",
       "IDNA does not convert it: string contains invalid punycode data"},
      {"an emoji", "\xF0\x9F\x98\x80.example.com",
       "IDNA does not convert it: string contains a disallowed character"},
      {"a leading hyphen", "-h.example.com",
       "IDNA does not convert it: string start/ends with forbidden hyphen"},
      {"a slash", "a/b.example.com", no_label_character("\"/\" (U+002F)")},
      {"an at sign", "h@example.com", no_label_character("\"@\" (U+0040)")},
      {"a colon", "h:8080.example.com", no_label_character("\":\" (U+003A)")},
      {"a quote", "h\".example.com", no_label_character(R"("\"" (U+0022))")},
      {"a backslash", "h\\.example.com", no_label_character(R"("\\" (U+005C))")},
      {"a percent sign", "h%41.example.com", no_label_character("\"%\" (U+0025)")},
      {"a comma", "a,b.example.com", no_label_character("\",\" (U+002C)")},
      {"a semicolon", "a;b.example.com", no_label_character("\";\" (U+003B)")},
      {"an apostrophe", "a'b.example.com", no_label_character("\"'\" (U+0027)")},
      {"a hash", "a#b.example.com", no_label_character("\"#\" (U+0023)")},
      {"in the last label", "h.example.c+m", no_label_character("\"+\" (U+002B)")},
      {"a fullwidth solidus, mapped to a slash",
       "a\xEF\xBC\x8F"
       "b.example.com",
       no_label_character("\"/\" (U+002F)")},
      {"a star in a label", "*h.example.com", kMisplacedStar},
      {"a star in a later label", "h.*.example.com", kMisplacedStar},
      {"two stars", "**.example.com", kMisplacedStar},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset so that a write to *form on the way to a refusal shows up below.
    std::string form = "untouched", problem;
    EXPECT_FALSE(text::to_dns_name(c.text, &form, &problem));
    EXPECT_EQ(problem, c.want);
    // A refusal leaves the caller's *form as it was: it is assigned only after the last check has
    // passed.
    EXPECT_EQ(form, "untouched");
  }
}

}  // namespace
