// The header lines of one hop as libcurl's CURLOPT_HTTPHEADER takes them:
// the program's User-Agent, our own headers in lower case, the JSON content
// type for a body, and the lines that switch off what libcurl would add by
// itself. Pure text work.
#pragma once

#include <string>
#include <vector>

#include "http/request.h"

namespace http {

// Fails with *cause (naming the header, never its value) when a header
// cannot be sent as one line: its name is no HTTP token, or its value holds
// a line break or a NUL.
bool check_headers(const std::vector<Header>& headers, std::string* cause);

// The lines for one hop. `off_origin` leaves the origin-only headers out.
// REQUIRES: check_headers() accepted `headers`.
std::vector<std::string> header_lines(const std::vector<Header>& headers, bool has_body,
                                      bool off_origin);

}  // namespace http
