// A stand-in for http::send() in tests: it records every request as it was
// made and answers each with the next reply of a script the test sets, so a
// test sees the exact requests of an operation and chooses the answers, a
// transport failure among them. Linked only into the test binary that needs
// it, in place of the real transport.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "http/request.h"

namespace http {

// One scripted answer: send() fails with `error` when it is set, else it
// answers with `response`.
struct Reply {
  Response response;
  std::optional<Error> error;
};

// The replies of the next requests, one each, in order; forgets the requests
// recorded so far. A request beyond the script fails at Stage::kRequest with
// the kind "unscripted".
void script_replies(std::vector<Reply> replies);

// Every request sent since the last script_replies(), in order.
const std::vector<Request>& recorded_requests();

// The same, each as "<method> <url>", and " <body>" when it has one.
std::vector<std::string> request_lines();

}  // namespace http
