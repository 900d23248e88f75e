// The script and the record live for the whole test process; each test sets
// its own script first. The one-line description keeps the form request.h
// gives it; the multi-line one is the fake's own and names the stage, so that
// a message shows which error it carries.
#include "http/scripted_transport.h"

#include <utility>

namespace http {
namespace {

std::vector<Reply> script;
size_t next_reply = 0;
std::vector<Request> recorded;

const char* stage_name(Stage stage) {
  switch (stage) {
    case Stage::kSetup: return "setup";
    case Stage::kRequest: return "request";
    case Stage::kBody: return "body";
    case Stage::kTooLarge: return "too large";
  }
  return "?";
}

}  // namespace

void script_replies(std::vector<Reply> replies) {
  script = std::move(replies);
  next_reply = 0;
  recorded.clear();
}

const std::vector<Request>& recorded_requests() { return recorded; }

std::vector<std::string> request_lines() {
  std::vector<std::string> lines;
  for (const Request& request : recorded) {
    lines.push_back(request.method + " " + request.url);
    if (request.has_body) lines.back() += " " + request.body;
  }
  return lines;
}

bool send(const Request& request, Response* response, Error* error) {
  recorded.push_back(request);
  if (next_reply == script.size()) {
    *error = {Stage::kRequest, "unscripted", request.url, "the script has no reply left"};
    return false;
  }
  const Reply& reply = script[next_reply++];
  if (reply.error) {
    *error = *reply.error;
    return false;
  }
  *response = reply.response;
  // An answer is the request's own unless the script says it came from
  // elsewhere.
  if (response->url.empty()) response->url = request.url;
  return true;
}

std::string describe_line(const Error& error) { return error.kind + ": " + error.cause; }

std::string describe(const Error& error) {
  return std::string("scripted ") + stage_name(error.stage) + " failure\n  kind: " + error.kind +
         "\n  url: " + error.url + "\n  cause: " + error.cause;
}

}  // namespace http
