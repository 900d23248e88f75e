// Every request of the client goes through Instance::send(); the operations
// differ only in their paths, bodies and how they read the answer. Each
// operation reports its stops at the lines of its own StopSites table below.
#include "cloudflare/instance.h"

#include <charconv>
#include <iterator>

#include "fatal.h"
#include "http/url.h"
#include "json/value.h"
#include "json/writer.h"
#include "settings.h"

namespace cloudflare {
namespace {

using Site = std::source_location;

constexpr StopSites kListingStops{
    .identifier = Site::current(),
    .url = Site::current(),
    .api_token = Site::current(),
    .api_key = Site::current(),
    .email = Site::current(),
    .client = Site::current(),
    .send = Site::current(),
    .body = Site::current(),
    .verdict = Site::current(),
};
constexpr Site kTooManyPagesSite = Site::current();

constexpr StopSites kUpdateStops{
    .identifier = Site::current(),
    .url = Site::current(),
    .api_token = Site::current(),
    .api_key = Site::current(),
    .email = Site::current(),
    .client = Site::current(),
    .send = Site::current(),
    .body = Site::current(),
    .verdict = Site::current(),
};

constexpr StopSites kCreateStops{
    .identifier = Site::current(),
    .url = Site::current(),
    .api_token = Site::current(),
    .api_key = Site::current(),
    .email = Site::current(),
    .client = Site::current(),
    .send = Site::current(),
    .body = Site::current(),
    .verdict = Site::current(),
};

// A listing that announces more pages is taken for a broken answer rather
// than a zone to walk.
constexpr uint64_t kMaxPages = 1000;

std::string url_of(const std::string& path) {
  return std::string("https://") + kApiHost + "/client/v4/" + path;
}

// An identifier as one segment of a request path. "." and ".." would move the
// path however they are escaped, so they end the run before any request.
std::string segment(const std::string& identifier, const Site& site) {
  if (identifier == "." || identifier == "..") {
    fatal("the identifier " + json::quote(identifier) + " cannot be part of a request path", site);
  }
  return http::percent_encode_segment(identifier);
}

bool is_header_value(std::string_view value) {
  for (char ch : value) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b != 0x09 && (b < 0x20 || b == 0x7F)) return false;
  }
  return true;
}

// The provider's own reasons in an answer that is an object with an "errors"
// array, one line each, so that a refused key shows why; "" otherwise.
std::string provider_errors(std::string_view body) {
  json::Value answer;
  json::DecodeError ignored;
  if (!json::parse(body, &answer, &ignored)) return "";
  const json::Value* errors = json::find_member(answer, "errors");
  if (errors == nullptr || errors->type != json::Value::Type::kArray) return "";
  std::string lines;
  for (const json::Value& item : errors->items) {
    const json::Value* code = json::find_member(item, "code");
    const json::Value* message = json::find_member(item, "message");
    lines += "\n  provider error";
    if (code != nullptr && code->type == json::Value::Type::kNumber) lines += " " + code->text;
    lines += ": ";
    bool has_message = message != nullptr && message->type == json::Value::Type::kString;
    lines += has_message ? json::quote(message->text) : "(no message)";
  }
  return lines;
}

std::string decode_failure(const std::string& path, const json::DecodeError& error,
                           std::string_view body) {
  return "could not decode the answer\n  kind: decode\n  url: " + url_of(path) +
         "\n  cause: " + json::describe(error) + provider_errors(body);
}

// The "total_pages" of the listing's "result_info", or 1 when there is none.
uint64_t total_pages(std::string_view body) {
  json::Value answer;
  json::DecodeError ignored;
  if (!json::parse_keeping(body, "result_info", &answer, &ignored)) return 1;
  const json::Value* info = json::find_member(answer, "result_info");
  const json::Value* pages = info == nullptr ? nullptr : json::find_member(*info, "total_pages");
  if (pages == nullptr || pages->type != json::Value::Type::kNumber) return 1;
  uint64_t count = 1;
  const std::string& text = pages->text;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (ec == std::errc::result_out_of_range) return UINT64_MAX;
  if (ec != std::errc() || end != text.data() + text.size()) return 1;
  return count;
}

}  // namespace

Instance::Instance(std::string api_key, std::optional<std::string> api_token)
    : api_key_(std::move(api_key)), api_token_(std::move(api_token)) {}

std::vector<http::Header> Instance::generate_headers(const StopSites& stops) const {
  std::vector<http::Header> headers;
  if (api_token_) {
    if (!is_header_value(*api_token_)) fatal(failed_result("invalid header value"), stops.api_token);
    headers.push_back({"authorization", "Bearer " + *api_token_, true});
    return headers;
  }
  if (!is_header_value(api_key_)) fatal(failed_result("invalid header value"), stops.api_key);
  headers.push_back({"x-auth-key", api_key_, true});
  if (!is_header_value(email_)) fatal(failed_result("invalid header value"), stops.email);
  headers.push_back({"x-auth-email", email_, true});
  return headers;
}

bool Instance::send(const char* method, const std::string& path, const std::string* body,
                    const StopSites& stops, http::Response* response, http::Error* error) const {
  http::Request request{method, url_of(path), {}, body != nullptr, body ? *body : ""};
  if (auto parse_error = http::url_parse_error(request.url)) fatal(*parse_error, stops.url);
  request.headers = generate_headers(stops);
  if (http::send(request, response, error)) return true;
  switch (error->stage) {
    case http::Stage::kSetup: fatal(http::describe(*error), stops.client);
    case http::Stage::kRequest: fatal(http::describe(*error), stops.send);
    case http::Stage::kBody: break;
  }
  return false;
}

uint64_t Instance::load_page(const std::string& path, const StopSites& stops) {
  http::Response response;
  http::Error error;
  if (!send("GET", path, nullptr, stops, &response, &error)) fatal(http::describe(error), stops.body);
  CloudflareDnsZone zone;
  json::DecodeError decode_error;
  if (!decode_zone(response.body, &zone, &decode_error)) {
    fatal(decode_failure(path, decode_error, response.body), stops.body);
  }
  if (entries_.empty()) {
    entries_ = std::move(zone.result);  // the first page, most often the only one
  } else {
    entries_.insert(entries_.end(), std::make_move_iterator(zone.result.begin()),
                    std::make_move_iterator(zone.result.end()));
  }
  return total_pages(response.body);
}

void Instance::load_entries(const std::string& email, const std::string& zone_id) {
  email_ = email;
  const std::string path = "zones/" + segment(zone_id, kListingStops.identifier) + "/dns_records";
  uint64_t pages = load_page(path, kListingStops);
  if (pages > kMaxPages) {
    fatal("the listing announces " + std::to_string(pages) + " pages, more than " +
              std::to_string(kMaxPages),
          kTooManyPagesSite);
  }
  for (uint64_t page = 2; page <= pages; ++page) {
    load_page(path + "?page=" + std::to_string(page), kListingStops);
  }
}

bool Instance::write(const char* method, const std::string& path, const std::string& body,
                     const StopSites& stops) const {
  http::Response response;
  http::Error error;
  if (!send(method, path, &body, stops, &response, &error)) {
    fatal(failed_result(http::describe_line(error)), stops.body);
  }
  json::Value answer;
  json::DecodeError decode_error;
  if (!json::parse(response.body, &answer, &decode_error)) {
    fatal(failed_result("error decoding the response body: " + json::describe(decode_error)),
          stops.body);
  }
  const json::Value* success = json::find_member(answer, "success");
  if (success == nullptr || success->type != json::Value::Type::kBool) {
    fatal(kMissingValue, stops.verdict);
  }
  return success->boolean;
}

bool Instance::update_entry(const CloudflareDnsEntry& record, const std::string& content) {
  const std::string path = "zones/" + segment(record.zone_id, kUpdateStops.identifier) +
                           "/dns_records/" + segment(record.id, kUpdateStops.identifier);
  return write("PUT", path,
               json::write_string_object({{"type", record.type.text},
                                          {"name", record.name},
                                          {"content", content},
                                          {"ttl", "1"}}),
               kUpdateStops);
}

bool Instance::create_entry(const std::string& zone_id, std::string_view type,
                            const std::string& name, const std::string& content) {
  const std::string path = "zones/" + segment(zone_id, kCreateStops.identifier) + "/dns_records";
  return write("POST", path,
               json::write_string_object(
                   {{"type", type}, {"name", name}, {"content", content}, {"ttl", "1"}}),
               kCreateStops);
}

}  // namespace cloudflare
