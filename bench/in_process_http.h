// A benchmark-only stand-in for http::send() (see in_process_http.cc).
#pragma once

#include <string>

#include "http/request.h"

namespace bench {

// Every listing request is answered with `body` from now on; it must
// outlive the requests.
void answer_listings_with(const std::string& body);

}  // namespace bench
