// Header lines in libcurl's syntax. Two quirks of that syntax shape the
// output: "Name:" alone removes a header libcurl would send, and "Name;"
// sends one with an empty value.
#include "http/header_lines.h"

#include <string_view>

#include "settings.h"
#include "text/ascii.h"

namespace http {
namespace {

bool is_token(std::string_view name) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  for (char c : text::ascii_lower(name)) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    if (!alnum && kSymbols.find(c) == std::string_view::npos) return false;
  }
  return !name.empty();
}

// A value of nothing but white space is sent empty: libcurl would take
// "name:   " for a removal, and a receiver drops that white space anyway.
std::string line_for(const Header& header) {
  if (header.value.find_first_not_of(" \t") == std::string::npos) {
    return text::ascii_lower(header.name) + ";";
  }
  return text::ascii_lower(header.name) + ": " + header.value;
}

}  // namespace

bool check_headers(const std::vector<Header>& headers, std::string* cause) {
  constexpr std::string_view kLineEnders("\r\n\0", 3);
  for (const Header& header : headers) {
    if (!is_token(header.name)) {
      *cause = "a header name is not a token";
      return false;
    }
    if (header.value.find_first_of(kLineEnders) != std::string::npos) {
      *cause =
          "the value of header " + text::ascii_lower(header.name) + " holds a line break or NUL";
      return false;
    }
  }
  return true;
}

std::vector<std::string> header_lines(const std::vector<Header>& headers, bool has_body,
                                      bool off_origin) {
  // An empty Expect keeps libcurl from waiting for "100 Continue". The echo
  // service turns away clients that name no agent or a tool's.
  std::vector<std::string> lines = {"Expect:", std::string("user-agent: zonekeeper/") + kVersion};
  if (has_body) lines.push_back("content-type: application/json");
  for (const Header& header : headers) {
    if (!(header.origin_only && off_origin)) lines.push_back(line_for(header));
  }
  return lines;
}

}  // namespace http
