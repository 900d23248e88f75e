// Every request of the client goes through Instance::send(), which returns
// what went wrong as a value; the operations differ in their paths, bodies
// and how they judge the answer. Each operation stops the run at the line
// where it gives up, so that a diagnostic's position names both the operation
// and the step.
#include "cloudflare/instance.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>

#include "fatal.h"
#include "http/url.h"
#include "json/value.h"
#include "json/writer.h"
#include "settings.h"

namespace cloudflare {
namespace {

// A listing that announces more pages is taken for a broken answer rather
// than a zone to walk.
constexpr uint64_t kMaxPages = 1000;

// The most of one answer's body that is read: a page of a large zone fits
// many times over.
constexpr size_t kMaxAnswerBytes = size_t{64} << 20;

std::string url_of(const std::string& path) {
  return std::string("https://") + kApiHost + "/client/v4/" + path;
}

// An identifier as one segment of a request path. "." and ".." would move the
// path however they are escaped, so they end the run before any request, at
// the line of the operation that names them.
std::string segment(const std::string& identifier,
                    std::source_location where = std::source_location::current()) {
  if (identifier == "." || identifier == "..") {
    fatal("the identifier " + json::quote(identifier) + " cannot be part of a request path", where);
  }
  return http::percent_encode_segment(identifier);
}

// Whether a request failed, and at `stage`.
bool failed_at(const std::optional<http::Error>& error, http::Stage stage) {
  return error && error->stage == stage;
}

bool is_header_value(std::string_view value) {
  for (char ch : value) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b != 0x09 && (b < 0x20 || b == 0x7F)) return false;
  }
  return true;
}

// One of the provider's reasons in an answer.
struct ProviderError {
  std::string code;  // an integer's text
  std::string message;
};

bool is_integer(const json::Value& value) {
  return value.type == json::Value::Type::kNumber &&
         value.text.find_first_of(".eE") == std::string::npos;
}

// The items of an "errors" array that are objects with an integer "code" and
// a string "message", each followed by the items of its own "error_chain".
void collect_errors(const json::Value& errors, std::vector<ProviderError>* found) {
  if (errors.type != json::Value::Type::kArray) return;
  for (const json::Value& item : errors.items) {
    const json::Value* code = json::find_member(item, "code");
    const json::Value* message = json::find_member(item, "message");
    if (code != nullptr && is_integer(*code) && message != nullptr &&
        message->type == json::Value::Type::kString) {
      found->push_back({code->text, message->text});
    }
    if (const json::Value* chain = json::find_member(item, "error_chain"))
      collect_errors(*chain, found);
  }
}

// The provider's reasons in an answer that is an object with an "errors"
// array; none for any other answer.
std::vector<ProviderError> provider_errors(std::string_view body) {
  json::Value answer;
  json::DecodeError ignored;
  std::vector<ProviderError> found;
  if (!json::parse(body, &answer, &ignored)) return found;
  if (const json::Value* errors = json::find_member(answer, "errors"))
    collect_errors(*errors, &found);
  return found;
}

// The reasons as the last lines of a listing's stop, one each.
std::string provider_error_lines(std::string_view body) {
  std::string lines;
  for (const ProviderError& error : provider_errors(body)) {
    lines += "\n  provider error " + error.code + ": " + json::quote(error.message);
  }
  return lines;
}

std::string decode_failure(const std::string& url, const json::DecodeError& error,
                           std::string_view body) {
  return "could not decode the answer\n  kind: decode\n  url: " + url +
         "\n  cause: " + json::describe(error) + provider_error_lines(body);
}

// Why a listing's answer gives no records: its body could not be read or
// does not decode. None when *zone holds them.
std::optional<std::string> unusable_listing(const std::string& url,
                                            const std::optional<http::Error>& error,
                                            std::string_view body, CloudflareDnsZone* zone) {
  if (error) return http::describe(*error);
  json::DecodeError decode_error;
  if (decode_zone(body, zone, &decode_error)) return std::nullopt;
  return decode_failure(url, decode_error, body);
}

std::string listing_failure(const std::string& url, std::string_view kind, std::string_view cause,
                            std::string_view body) {
  return "the listing failed\n  kind: " + std::string(kind) + "\n  url: " + url +
         "\n  cause: " + std::string(cause) + provider_error_lines(body);
}

// The provider's reasons for a refused write, or the answer's status when it
// gives none.
std::string refusal_reasons(const http::Response& response) {
  const std::vector<ProviderError> errors = provider_errors(response.body);
  if (errors.empty()) return "HTTP status " + std::to_string(response.status);
  std::string reasons;
  for (const ProviderError& error : errors) {
    if (!reasons.empty()) reasons += ", ";
    reasons += error.code + " " + json::quote(error.message);
  }
  return reasons;
}

// A count of result_info: none when it is absent, false when it is there but
// no integer of at least `least`.
bool count_member(const json::Value* info, std::string_view name, uint64_t least,
                  std::optional<uint64_t>* count) {
  const json::Value* value = info == nullptr ? nullptr : json::find_member(*info, name);
  if (value == nullptr) return true;
  if (value->type != json::Value::Type::kNumber) return false;
  const std::string& text = value->text;
  uint64_t number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec == std::errc::result_out_of_range &&
      text.find_first_not_of("0123456789") == std::string::npos) {
    number = UINT64_MAX;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return false;
  }
  if (number < least) return false;
  *count = number;
  return true;
}

// The number of pages the listing announces: result_info's total_pages, or
// else its total_count over per_page rounded up, or else one. False, with
// *cause, when a count is there but unusable.
bool total_pages(std::string_view body, uint64_t* pages, std::string* cause) {
  json::Value answer;
  json::DecodeError ignored;
  const json::Value* info = nullptr;
  if (json::parse_keeping(body, "result_info", &answer, &ignored)) {
    info = json::find_member(answer, "result_info");
  }
  std::optional<uint64_t> total_pages, total_count, per_page;
  if (!count_member(info, "total_pages", 0, &total_pages)) {
    *cause = "\"total_pages\" is not a non-negative integer";
    return false;
  }
  *pages = total_pages.value_or(1);
  if (total_pages) return true;
  if (!count_member(info, "total_count", 0, &total_count)) {
    *cause = "\"total_count\" is not a non-negative integer";
    return false;
  }
  if (!count_member(info, "per_page", 1, &per_page)) {
    *cause = "\"per_page\" is not a positive integer";
    return false;
  }
  if (total_count && per_page) *pages = *total_count / *per_page + (*total_count % *per_page != 0);
  return true;
}

// A secret as it stands and as quoted texts show it: a message quotes a
// value with a backslash before each quote and backslash, a JSON text escapes
// it, and a message can quote a message that quotes the value.
void add_quoted_forms(const std::string& secret, std::vector<std::string>* forms) {
  std::vector<std::string> round{secret};
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<std::string> next;
    for (const std::string& form : round) {
      if (std::find(forms->begin(), forms->end(), form) != forms->end()) continue;
      forms->push_back(form);
      const std::string quoted = json::quote(form);
      std::string escaped;
      for (char c : form) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
      }
      next.push_back(quoted.substr(1, quoted.size() - 2));
      next.push_back(std::move(escaped));
    }
    round = std::move(next);
  }
}

}  // namespace

Instance::Instance(std::string api_key, std::optional<std::string> api_token)
    : api_key_(std::move(api_key)), api_token_(std::move(api_token)) {}

std::vector<http::Header> Instance::authentication() const {
  std::vector<http::Header> headers;
  if (api_token_) {
    if (!is_header_value(*api_token_)) stop(failed_result("invalid header value"));
    headers.push_back({"authorization", "Bearer " + *api_token_, true});
    return headers;
  }
  if (!is_header_value(api_key_)) stop(failed_result("invalid header value"));
  headers.push_back({"x-auth-key", api_key_, true});
  if (!is_header_value(email_)) stop(failed_result("invalid header value"));
  headers.push_back({"x-auth-email", email_, true});
  return headers;
}

std::optional<http::Error> Instance::send(const char* method, const std::string& url,
                                          const std::string* body, http::Response* response) {
  if (headers_.empty()) headers_ = authentication();
  // The credentials go with every request, so no redirect may take one
  // elsewhere.
  const http::Request request{method,          url, headers_, body != nullptr, body ? *body : "",
                              kMaxAnswerBytes, true};
  http::Error error;
  if (http::send(request, response, &error)) return std::nullopt;
  return error;
}

void Instance::stop(const std::string& message, std::source_location where) const {
  fatal(redact(message), where);
}

std::string Instance::redact(std::string text) const {
  std::vector<std::string> forms;
  for (const std::string* secret : {&api_key_, api_token_ ? &*api_token_ : nullptr}) {
    if (secret != nullptr && !secret->empty()) add_quoted_forms(*secret, &forms);
  }
  // The longest first, so that no shorter form breaks one that holds it.
  std::sort(forms.begin(), forms.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& form : forms) {
    for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 10)) {
      text.replace(at, form.size(), "[redacted]");
    }
  }
  return text;
}

uint64_t Instance::load_page(const std::string& path) {
  const std::string url = url_of(path);
  if (auto parse_error = http::url_parse_error(url)) stop(*parse_error);
  http::Response response;
  const std::optional<http::Error> error = send("GET", url, nullptr, &response);
  if (failed_at(error, http::Stage::kSetup)) stop(http::describe(*error));
  if (failed_at(error, http::Stage::kRequest)) stop(http::describe(*error));
  CloudflareDnsZone zone;
  if (auto unusable = unusable_listing(url, error, response.body, &zone)) stop(*unusable);
  // A refused listing may still carry a result, most often an empty one: taken
  // for the zone, it would have every host's records created again.
  if (!zone.success) stop(listing_failure(url, "refused", "\"success\" is false", response.body));
  uint64_t pages = 0;
  std::string cause;
  if (!total_pages(response.body, &pages, &cause)) {
    stop(listing_failure(url, "page count", cause, response.body));
  }
  if (entries_.empty()) {
    entries_ = std::move(zone.result);  // the first page, most often the only one
  } else {
    entries_.insert(entries_.end(), std::make_move_iterator(zone.result.begin()),
                    std::make_move_iterator(zone.result.end()));
  }
  return pages;
}

void Instance::load_entries(const std::string& email, const std::string& zone_id) {
  email_ = email;
  records_path_ = "zones/" + segment(zone_id) + "/dns_records";
  const uint64_t pages = load_page(records_path_);
  if (pages > kMaxPages) {
    stop("the listing announces " + std::to_string(pages) + " pages, more than " +
         std::to_string(kMaxPages));
  }
  for (uint64_t page = 2; page <= pages; ++page) {
    load_page(records_path_ + "?page=" + std::to_string(page));
  }
}

bool Instance::verdict(const char* method, std::string_view type, std::string_view name,
                       const std::string& url, const std::optional<http::Error>& error,
                       const http::Response& response) const {
  const std::string refused = "the provider refused " + std::string(method) + " " +
                              std::string(type) + " " + json::quote(name) + ": ";
  const std::string answer_from = refused + "the answer from " + url;
  if (error) {
    warn(redact(answer_from + " could not be read: " + http::describe_line(*error)));
    return false;
  }
  json::Value answer;
  json::DecodeError ignored;
  const json::Value* success = json::parse(response.body, &answer, &ignored)
                                   ? json::find_member(answer, "success")
                                   : nullptr;
  // An answer without a verdict (a proxy's error page, a redirect) says
  // nothing of whether the write was made, so it is not counted as made.
  if (success == nullptr || success->type != json::Value::Type::kBool) {
    warn(redact(answer_from + " holds no verdict (HTTP status " + std::to_string(response.status) +
                ")"));
    return false;
  }
  if (!success->boolean) warn(redact(refused + refusal_reasons(response)));
  return success->boolean;
}

// The two writes send alike, but each stops at lines of its own.
bool Instance::update_entry(const CloudflareDnsEntry& record, const std::string& content) {
  const std::string url = url_of(records_path_ + "/" + segment(record.id));
  if (auto parse_error = http::url_parse_error(url)) stop(*parse_error);
  // PATCH, not PUT: an overwrite would reset every field that the body does
  // not carry, turning a proxied record DNS-only and dropping its comment.
  const std::string body = json::write_object({{"content", content}});
  http::Response response;
  const std::optional<http::Error> error = send("PATCH", url, &body, &response);
  if (failed_at(error, http::Stage::kSetup)) stop(http::describe(*error));
  if (failed_at(error, http::Stage::kRequest)) stop(http::describe(*error));
  if (failed_at(error, http::Stage::kTooLarge)) stop(http::describe(*error));
  return verdict("PATCH", record.type.text, record.name, url, error, response);
}

bool Instance::create_entry(std::string_view type, const std::string& name,
                            const std::string& content) {
  const std::string url = url_of(records_path_);
  if (auto parse_error = http::url_parse_error(url)) stop(*parse_error);
  // The provider refuses a TTL given as a string; 1 is automatic.
  const std::string body = json::write_object(
      {{"type", type}, {"name", name}, {"content", content}, {"ttl", "1", true}});
  http::Response response;
  const std::optional<http::Error> error = send("POST", url, &body, &response);
  if (failed_at(error, http::Stage::kSetup)) stop(http::describe(*error));
  if (failed_at(error, http::Stage::kRequest)) stop(http::describe(*error));
  if (failed_at(error, http::Stage::kTooLarge)) stop(http::describe(*error));
  return verdict("POST", type, name, url, error, response);
}

}  // namespace cloudflare
