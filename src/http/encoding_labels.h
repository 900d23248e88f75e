// The encoding labels of the WHATWG Encoding Standard: which encoding a
// charset name in a Content-Type stands for. Pure data and one lookup; the
// decoding itself is text_decoding's.
#pragma once

#include <string_view>

namespace http {

// The standard's name of the encoding that `label` stands for, such as
// "windows-1252" for "latin1", or "" for a label the standard does not list.
// ASCII case and leading or trailing ASCII white space do not matter.
std::string_view encoding_for_label(std::string_view label);

}  // namespace http
