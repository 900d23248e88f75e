// Every request of the client goes through Instance::send(), which returns
// what went wrong as a value; the operations differ in their paths, bodies
// and how they judge the answer. Each operation stops the run at the line
// where it gives up, so that a diagnostic's position names both the operation
// and the step.
#include "cloudflare/instance.h"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

#include "fatal.h"
#include "http/url.h"
#include "json/value.h"
#include "json/writer.h"
#include "settings.h"
#include "text/quoting.h"

namespace cloudflare {
namespace {

// A listing that announces more pages is taken for a broken answer rather
// than a zone to walk: the largest zones fill this many pages of 100.
constexpr uint64_t kMaxPages = 10000;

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
    fatal("the identifier " + text::quoted(identifier) + " cannot be part of a request path",
          where);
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
// array; none for any other answer. Only "errors" is kept of the answer, so
// that a large listing that fails to decode costs no tree of its records.
std::vector<ProviderError> provider_errors(std::string_view body) {
  json::Value answer;
  json::DecodeError ignored;
  std::vector<ProviderError> found;
  if (!json::parse_keeping(body, "errors", &answer, &ignored)) return found;
  if (const json::Value* errors = json::find_member(answer, "errors"))
    collect_errors(*errors, &found);
  return found;
}

// The reasons as the last lines of a listing's stop, one each.
std::string provider_error_lines(std::string_view body) {
  std::string lines;
  for (const ProviderError& error : provider_errors(body)) {
    lines += "\n  provider error " + error.code + ": " + text::quoted(error.message);
  }
  return lines;
}

std::string decode_failure(const std::string& url, const json::DecodeError& error,
                           std::string_view body) {
  return "could not decode the answer\n  kind: decode\n  url: " + url +
         "\n  cause: " + json::describe(error) + provider_error_lines(body);
}

std::string listing_failure(const std::string& url, std::string_view kind, std::string_view cause,
                            std::string_view body) {
  return "the listing failed\n  kind: " + std::string(kind) + "\n  url: " + url +
         "\n  cause: " + std::string(cause) + provider_error_lines(body);
}

// The reasons joined by ", "; "" when there are none.
std::string joined(const std::vector<ProviderError>& reasons) {
  std::string text;
  for (const ProviderError& error : reasons) {
    if (!text.empty()) text += ", ";
    text += error.code + " " + text::quoted(error.message);
  }
  return text;
}

// The provider's reasons in an answer, joined; "" when it gives none.
std::string joined_reasons(std::string_view body) { return joined(provider_errors(body)); }

// The reasons of a refusal, or the answer's status when it gives none.
std::string reasons_or_status(const std::vector<ProviderError>& reasons, long status) {
  return reasons.empty() ? "HTTP status " + std::to_string(status) : joined(reasons);
}

std::string refusal_reasons(const http::Response& response) {
  return reasons_or_status(provider_errors(response.body), response.status);
}

// Whether a listing's answer is the provider's refusal: its "success" is
// false (read on its own where the answer does not decode), or its status is
// 400 to 499 and it gives reasons.
bool is_refusal(const http::Response& response, const CloudflareDnsZone* decoded) {
  bool success = true;
  if (decoded != nullptr) {
    success = decoded->success;
  } else if (bool verdict = true; decode_verdict(response.body, &verdict)) {
    success = verdict;
  }
  if (!success) return true;
  return response.status >= 400 && response.status <= 499 &&
         !provider_errors(response.body).empty();
}

// What a user checks after a refused listing, by the code of a reason.
constexpr std::string_view kCheckToken =
    "check the token in api-key.json and its permission Zone / DNS / Edit on this zone";
constexpr std::string_view kCheckKey =
    "check the global API key in api-key.json and the zone's e-mail in config.json";
constexpr std::string_view kCheckZoneId =
    "check the zone's id in config.json against its Zone ID in the provider's dashboard";
constexpr std::pair<std::string_view, std::string_view> kChecks[] = {
    {"9109", kCheckToken},  {"6003", kCheckToken},  {"6111", kCheckToken},
    {"10000", kCheckToken}, {"9106", kCheckToken},  {"9103", kCheckKey},
    {"7003", kCheckZoneId}, {"7000", kCheckZoneId}, {"1003", kCheckZoneId},
};

// The check that the first reason with a known code calls for; "" when none
// has one.
std::string_view what_to_check(const std::vector<ProviderError>& reasons) {
  for (const ProviderError& error : reasons) {
    for (const auto& [code, check] : kChecks) {
      if (error.code == code) return check;
    }
  }
  return "";
}

// Whether the decode error of a refused answer tells more than the refusal:
// not when all it finds is the "result" that a refusal leaves null or out.
bool tells_more(const json::DecodeError& error) {
  return error.message != json::invalid_type(json::kFoundNull, "a sequence") &&
         error.message != json::missing_field("result");
}

// A refused listing's stop: the provider's reasons first, then what to check,
// then the decoder's complaint where the answer did not decode (`undecoded`)
// and that complaint still helps.
std::string refused_listing(const std::string& subject, const http::Response& response,
                            const json::DecodeError* undecoded) {
  const std::vector<ProviderError> reasons = provider_errors(response.body);
  std::string text =
      "the provider refused the " + subject + ": " + reasons_or_status(reasons, response.status);
  if (const std::string_view check = what_to_check(reasons); !check.empty()) {
    text += "\n  " + std::string(check);
  }
  if (undecoded != nullptr && tells_more(*undecoded)) {
    text += "\n  the answer does not decode: " + json::describe(*undecoded);
  }
  return text;
}

// The answers that mean "later": a rate limit, and the provider's own
// failures, which its edge answers with an HTML page.
bool is_temporary(long status) { return status == 429 || (status >= 500 && status <= 599); }

// Such an answer as a diagnostic tells it: its status, the provider's reasons
// where the body gives them, and how long to wait where it says so in
// seconds.
std::string temporary_answer(const http::Response& response) {
  std::string text = "HTTP status " + std::to_string(response.status);
  const std::string reasons = joined_reasons(response.body);
  if (!reasons.empty()) text += ": " + reasons;
  const std::string& wait = response.retry_after;
  if (!wait.empty() && wait.find_first_not_of("0123456789") == std::string::npos) {
    // Digits only, so nothing to escape; cut as a quoted text would be.
    const bool cut = wait.size() > text::kQuotedBytes;
    text += "; retry after " + wait.substr(0, text::kQuotedBytes) + (cut ? "..." : "") + " s";
  }
  return text;
}

// The pages a listing announces on its first page: total_pages, or else
// total_count over the page size, rounded up; at least the first. None when
// it gives neither. Where it gives both, they must agree (an empty zone may
// give 0 pages or 1); false, with *what, when they do not.
bool announced_pages(const ResultInfo& info, uint64_t per_page, std::optional<uint64_t>* pages,
                     std::string* what) {
  const std::optional<uint64_t> from_count =
      info.total_count
          ? std::optional(*info.total_count / per_page + (*info.total_count % per_page != 0))
          : std::nullopt;
  if (info.total_pages && from_count && *info.total_pages != *from_count &&
      !(*info.total_count == 0 && *info.total_pages == 1)) {
    *what = "total_pages " + std::to_string(*info.total_pages) + " disagrees with total_count " +
            std::to_string(*info.total_count) + " at " + std::to_string(per_page) + " per page";
    return false;
  }
  const std::optional<uint64_t> given = info.total_pages ? info.total_pages : from_count;
  if (given) *pages = std::max<uint64_t>(*given, 1);
  return true;
}

// FNV-1a, to tell a page by its records' ids without keeping them.
constexpr uint64_t kPrintBasis = 14695981039346656037ull;
uint64_t add_to_print(uint64_t print, std::string_view id) {
  for (char c : id) print = (print ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return (print ^ 0xFF) * 1099511628211ull;  // a byte no id ends with, between ids
}

std::string records_text(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " record" : " records");
}

// A secret as it stands and as quoted texts show it: a message quotes a
// value with a backslash before each quote and backslash, a diagnostic
// escapes it, and a message can quote a message that quotes the value.
void add_quoted_forms(const std::string& secret, std::vector<std::string>* forms) {
  std::vector<std::string> round{secret};
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<std::string> next;
    for (const std::string& form : round) {
      if (std::find(forms->begin(), forms->end(), form) != forms->end()) continue;
      forms->push_back(form);
      std::string quoted;
      text::append_escaped(&quoted, form);
      std::string escaped;
      for (char c : form) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
      }
      next.push_back(std::move(quoted));
      next.push_back(std::move(escaped));
    }
    round = std::move(next);
  }
}

// A quoted text that was cut ends in `"...`; the cut may fall inside a
// secret and leave its start there. A shorter start tells next to nothing,
// and is more likely to be a text of its own.
constexpr size_t kShortestCutSecret = 4;
constexpr std::string_view kCutEnd = "\"...";

// `text` with each start of `form` that a cut left before `"...` redacted.
void redact_cut_start(std::string* text, const std::string& form) {
  for (size_t length = form.size() - 1; length >= kShortestCutSecret; --length) {
    const std::string start = form.substr(0, length) + std::string(kCutEnd);
    for (size_t at = text->find(start); at != std::string::npos; at = text->find(start, at + 10)) {
      text->replace(at, length, "[redacted]");
    }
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
    redact_cut_start(&text, form);
  }
  return text;
}

void Instance::does_not_add_up(const Listing& listing, const std::string& what) const {
  stop_temporarily(redact("the " + listing.subject + " does not add up: " + what));
}

CloudflareDnsZone Instance::load_page(const Listing& listing, uint64_t number,
                                      const KeepRecord& keep) {
  const std::string url = url_of(records_path_ + "?" + listing.query +
                                 (number == 1 ? "" : "&page=" + std::to_string(number)));
  if (auto parse_error = http::url_parse_error(url)) stop(*parse_error);
  http::Response response;
  const std::optional<http::Error> error = send("GET", url, nullptr, &response);
  if (failed_at(error, http::Stage::kSetup)) stop(http::describe(*error));
  if (failed_at(error, http::Stage::kRequest)) stop(http::describe(*error));
  if (!error && is_temporary(response.status)) {
    stop_temporarily(
        redact("the " + listing.subject + " was answered with " + temporary_answer(response)));
  }
  // The body is read whole or not at all.
  if (error) stop(http::describe(*error));
  CloudflareDnsZone zone;
  json::DecodeError decode_error;
  const bool decoded = decode_zone(response.body, &zone, &decode_error, keep);
  // A refused listing may still carry a result, most often an empty one: taken
  // for the zone, it would have every host's records created again.
  if (is_refusal(response, decoded ? &zone : nullptr)) {
    stop(refused_listing(listing.subject, response, decoded ? nullptr : &decode_error));
  }
  if (!decoded) stop(decode_failure(url, decode_error, response.body));
  if (zone.result_info && zone.result_info->per_page == 0u) {
    stop(listing_failure(url, "page count", "\"per_page\" is 0", response.body));
  }
  for (const CloudflareDnsEntry& record : zone.result) {
    if (record.id.empty()) {
      stop(listing_failure(url, "empty id",
                           "the " + record.type.text + " record of " + text::quoted(record.name) +
                               " has an empty id, so no update can name it",
                           ""));
    }
  }
  return zone;
}

std::vector<CloudflareDnsEntry> Instance::read_listing(const Listing& listing,
                                                       const KeepRecord& keep) {
  std::vector<CloudflareDnsEntry> kept;
  std::unordered_set<std::string> kept_ids;  // few: only the records kept
  std::unordered_set<uint64_t> page_prints;
  uint64_t print = 0;  // of the page being read
  const KeepRecord keep_and_print = [&](const CloudflareDnsEntry& record) {
    print = add_to_print(print, record.id);
    return !keep || keep(record);
  };
  std::optional<uint64_t> pages;
  std::optional<uint64_t> total_count;
  uint64_t listed = 0;
  for (uint64_t number = 1;; ++number) {
    print = kPrintBasis;
    CloudflareDnsZone page = load_page(listing, number, keep_and_print);
    ResultInfo info = page.result_info.value_or(ResultInfo{});
    if (listing.filtered) info.total_count = info.total_pages = std::nullopt;
    // The paging rules hold for the size asked where the answer gives none.
    const uint64_t per_page = info.per_page.value_or(kPerPage);
    if (number == 1) {
      total_count = info.total_count;
      std::string what;
      if (!announced_pages(info, per_page, &pages, &what)) does_not_add_up(listing, what);
      if (pages > kMaxPages) {
        stop("the listing announces " + std::to_string(*pages) + " pages, more than " +
             std::to_string(kMaxPages));
      }
    } else if (info.total_count && info.total_count != total_count) {
      does_not_add_up(listing, "page " + std::to_string(number) + " gives total_count " +
                                   std::to_string(*info.total_count) + ", page 1 gave " +
                                   (total_count ? std::to_string(*total_count) : "none"));
    }
    if (page.listed > 0 && !page_prints.insert(print).second) {
      does_not_add_up(listing, "page " + std::to_string(number) + " repeats an earlier page");
    }
    for (CloudflareDnsEntry& record : page.result) {
      if (!kept_ids.insert(record.id).second) {
        does_not_add_up(listing, "the record " + text::quoted(record.id) + " of " +
                                     text::quoted(record.name) + " is listed twice");
      }
      kept.push_back(std::move(record));
    }
    listed += page.listed;
    const bool short_page = page.listed < per_page;
    if (pages ? number >= *pages : short_page) break;
    if (short_page) {
      does_not_add_up(listing, "page " + std::to_string(number) + " holds " +
                                   records_text(page.listed) + ", fewer than " +
                                   std::to_string(per_page) + ", but " + std::to_string(*pages) +
                                   " pages are announced");
    }
    if (number == kMaxPages) {
      stop("the listing goes on past " + std::to_string(kMaxPages) + " pages");
    }
  }
  if (total_count && listed != *total_count) {
    does_not_add_up(listing, "total_count is " + std::to_string(*total_count) + ", but " +
                                 records_text(listed) + (listed == 1 ? " was" : " were") +
                                 " listed");
  }
  return kept;
}

// A record that moves across a page's edge between two page requests is
// missed, though no total shows it; a missed record of a host would be
// created a second time, and the look-up before each creation finds it.
void Instance::load_entries(const std::string& email, const std::string& zone_id,
                            const KeepRecord& keep) {
  email_ = email;
  zone_id_ = zone_id;
  records_path_ = "zones/" + segment(zone_id) + "/dns_records";
  const Listing listing{"per_page=" + std::to_string(kPerPage),
                        "listing of the zone " + text::quoted(zone_id_)};
  entries_ = read_listing(listing, keep);
}

std::vector<CloudflareDnsEntry> Instance::look_up(std::string_view type, const std::string& name,
                                                  const KeepRecord& keep) {
  const Listing listing{"type=" + http::percent_encode_query_value(type) +
                            "&name.exact=" + http::percent_encode_query_value(name) +
                            "&per_page=" + std::to_string(kPerPage),
                        "look-up of the " + std::string(type) + " records of " +
                            text::quoted(name) + " in the zone " + text::quoted(zone_id_),
                        true};
  return read_listing(listing, keep);
}

WriteVerdict Instance::verdict(const char* method, std::string_view type, std::string_view name,
                               const std::optional<http::Error>& error,
                               const http::Response& response) const {
  const std::string refused = "the provider refused " + std::string(method) + " " +
                              std::string(type) + " " + text::quoted(name) + ": ";
  // After a redirect, the answer or failure is that of the URL it led to.
  const std::string answer_from =
      refused + "the answer from " + (error ? error->url : response.url);
  if (error) {
    warn(redact(answer_from + " could not be read: " + http::describe_line(*error)));
    return WriteVerdict::kRefused;
  }
  if (response.status == 429) {
    warn(redact(refused + temporary_answer(response) + "; nothing more is sent in this run"));
    return WriteVerdict::kRateLimited;
  }
  if (is_temporary(response.status)) {
    warn(redact(refused + temporary_answer(response)));
    return WriteVerdict::kFailed;
  }
  bool success = false;
  // An answer without a verdict (a proxy's error page, a redirect) says
  // nothing of whether the write was made, so it is not counted as made.
  if (!decode_verdict(response.body, &success)) {
    warn(redact(answer_from + " holds no verdict (HTTP status " + std::to_string(response.status) +
                ")"));
    return WriteVerdict::kRefused;
  }
  if (!success) warn(redact(refused + refusal_reasons(response)));
  return success ? WriteVerdict::kMade : WriteVerdict::kRefused;
}

// The two writes send alike, but each stops at lines of its own.
WriteVerdict Instance::update_entry(const CloudflareDnsEntry& record, const std::string& content) {
  const std::string url = url_of(records_path_ + "/" + segment(record.id));
  if (auto parse_error = http::url_parse_error(url)) stop(*parse_error);
  // PATCH, not PUT: an overwrite would reset every field that the body does
  // not carry, turning a proxied record DNS-only and dropping its comment.
  // The type, the name and the TTL, as listed, are there because the
  // provider's schemas of the request ask for them; a record listed without
  // a TTL keeps its own.
  const std::string ttl = record.ttl ? std::to_string(*record.ttl) : "";
  const std::string body =
      record.ttl ? json::write_object({{"type", record.type.text},
                                       {"name", record.name},
                                       {"content", content},
                                       {"ttl", ttl, true}})
                 : json::write_object(
                       {{"type", record.type.text}, {"name", record.name}, {"content", content}});
  http::Response response;
  const std::optional<http::Error> error = send("PATCH", url, &body, &response);
  if (failed_at(error, http::Stage::kSetup)) stop(http::describe(*error));
  if (failed_at(error, http::Stage::kRequest)) stop(http::describe(*error));
  if (failed_at(error, http::Stage::kTooLarge)) stop(http::describe(*error));
  return verdict("PATCH", record.type.text, record.name, error, response);
}

WriteVerdict Instance::create_entry(std::string_view type, const std::string& name,
                                    const std::string& content, const RecordSettings& settings) {
  const std::string url = url_of(records_path_);
  if (auto parse_error = http::url_parse_error(url)) stop(*parse_error);
  // The provider refuses a TTL given as a string; 1 is automatic.
  const std::string ttl = settings.ttl ? std::to_string(*settings.ttl) : "1";
  json::ObjectMember members[6] = {
      {"type", type}, {"name", name}, {"content", content}, {"ttl", ttl, true}};
  size_t count = 4;
  if (settings.proxied) members[count++] = {"proxied", *settings.proxied ? "true" : "false", true};
  if (settings.comment) members[count++] = {"comment", *settings.comment};
  const std::string body = json::write_object(std::span(members, count));
  http::Response response;
  const std::optional<http::Error> error = send("POST", url, &body, &response);
  if (failed_at(error, http::Stage::kSetup)) stop(http::describe(*error));
  if (failed_at(error, http::Stage::kRequest)) stop(http::describe(*error));
  if (failed_at(error, http::Stage::kTooLarge)) stop(http::describe(*error));
  return verdict("POST", type, name, error, response);
}

}  // namespace cloudflare
