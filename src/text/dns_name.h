// DNS names in the form the provider stores and lists them: ASCII, lower
// case, internationalized labels as A-labels (IDNA 2008 with the UTS 46
// mapping that browsers apply), no trailing dot. A configured name is
// converted once, when it is loaded, so that every comparison and every
// write afterwards sees this form. Converting never stops the run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// The longest label and the longest name, in bytes of the converted form.
inline constexpr size_t kMaxDnsLabel = 63;
inline constexpr size_t kMaxDnsName = 253;

// Converts `name` (UTF-8) to the provider's form, dropping one trailing dot.
// Refuses white space, control and format characters (such as U+200B, the
// zero-width space) before the mapping could drop them unseen; then a name
// that IDNA does not convert, an empty name or label, a label over
// kMaxDnsLabel, a label holding anything but letters, digits, "-" and "_"
// (the first label may be "*" alone) and a name over kMaxDnsName. True with the form in *form;
// false with *problem saying why, in words that follow the quoted name
// ("it has an empty label").
bool to_dns_name(std::string_view name, std::string* form, std::string* problem);

}  // namespace text
