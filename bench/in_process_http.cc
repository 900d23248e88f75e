// The HTTP transport replaced by one in memory, so that a benchmark times
// the run's own work and none of the network's: a listing request gets the
// body a benchmark has set, every write gets the provider's success.
#include "in_process_http.h"

#include <string_view>

namespace bench {
namespace {

const std::string* listing = nullptr;

}  // namespace

void answer_listings_with(const std::string& body) { listing = &body; }

}  // namespace bench

namespace http {

bool send(const Request& request, Response* response, Error*) {
  response->status = 200;
  response->content_type = "application/json";
  if (request.method == "GET") {
    response->body = *bench::listing;
  } else {
    response->body = R"({"success":true,"errors":[],"messages":[],"result":{}})";
  }
  return true;
}

// Nothing fails in memory, so there is nothing to describe.
std::string describe_line(const Error&) { return ""; }
std::string describe(const Error&) { return ""; }

}  // namespace http
