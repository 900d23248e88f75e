#include "text/dns_name.h"

#include <idn2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "text/quoting.h"
#include "text/utf8.h"

namespace text {
namespace {

// The texts of the two limits, which both the conversion and the check of
// its result may meet first.
std::string long_label() {
  return "it has a label longer than " + std::to_string(kMaxDnsLabel) + " bytes";
}
std::string long_name() { return "it is longer than " + std::to_string(kMaxDnsName) + " bytes"; }

// What the first character of `name` that no name may hold is, or "" when
// there is none. White space comes first: a tab is a control character too,
// but "white space" is what a reader looks for.
std::string forbidden_character(std::string_view name) {
  size_t length = 0;
  for (size_t at = 0; at < name.size(); at += length) {
    const char32_t cp = code_point_at(name, at, &length);
    const UChar32 c = static_cast<UChar32>(cp);
    if (u_isUWhiteSpace(c)) return "white space (" + code_point_name(cp) + ")";
    if (u_charType(c) == U_CONTROL_CHAR) return "a control character (" + code_point_name(cp) + ")";
    if (u_charType(c) == U_FORMAT_CHAR) return "a format character (" + code_point_name(cp) + ")";
  }
  return "";
}

// Why IDNA refused a name.
std::string idna_problem(int code) {
  switch (code) {
    case IDN2_TOO_BIG_LABEL:
    case IDN2_PUNYCODE_BIG_OUTPUT: return long_label();
    case IDN2_TOO_BIG_DOMAIN: return long_name();
    default: return std::string("IDNA does not convert it: ") + idn2_strerror(code);
  }
}

// Upper case is not among them: the mapping has folded it.
bool is_label_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Why `label`, the one at byte `begin` of its name, holds what no host name
// holds, or "". IDNA without the host-name rules lets every ASCII character
// through, since those rules would refuse "_" and "*" as well; "*" stands
// only alone in the first label, as a wildcard.
std::string label_character_problem(std::string_view label, size_t begin) {
  if (begin == 0 && label == "*") return "";
  for (char c : label) {
    if (is_label_character(c)) continue;
    if (c == '*') return "it holds \"*\" other than as its whole first label";
    return "it holds the character " + quoted(std::string_view(&c, 1)) + " (" +
           code_point_name(static_cast<unsigned char>(c)) +
           "): a label holds only letters, digits, \"-\" and \"_\"";
  }
  return "";
}

// Why the converted `name` is no name the provider can hold, or "".
std::string form_problem(std::string_view name) {
  if (name.empty()) return "it is empty";
  size_t begin = 0;
  while (true) {
    const size_t end = std::min(name.find('.', begin), name.size());
    if (end == begin) return "it has an empty label";
    if (end - begin > kMaxDnsLabel) return long_label();
    std::string wrong = label_character_problem(name.substr(begin, end - begin), begin);
    if (!wrong.empty()) return wrong;
    if (end == name.size()) break;
    begin = end + 1;
  }
  if (name.size() > kMaxDnsName) return long_name();
  return "";
}

}  // namespace

bool to_dns_name(std::string_view name, std::string* form, std::string* problem) {
  // Checked first: the mapping would drop a zero-width space unseen, and a
  // NUL must not reach the C string below.
  const std::string found = forbidden_character(name);
  if (!found.empty()) {
    *problem = "it holds " + found;
    return false;
  }
  uint8_t* converted = nullptr;
  // UTS 46 lower-cases ASCII too.
  const int code = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(std::string(name).c_str()),
                                  &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  const std::unique_ptr<uint8_t, decltype(&std::free)> owned(converted, &std::free);
  if (code != IDN2_OK) {
    *problem = idna_problem(code);
    return false;
  }
  // Dropped after the mapping, which turns an ideographic full stop into one.
  std::string_view ascii(reinterpret_cast<const char*>(converted));
  if (!ascii.empty() && ascii.back() == '.') ascii.remove_suffix(1);
  std::string wrong = form_problem(ascii);
  if (!wrong.empty()) {
    *problem = std::move(wrong);
    return false;
  }
  *form = std::string(ascii);
  return true;
}

}  // namespace text
