// One HTTPS request over libcurl. Every hop of a redirect chain gets an easy
// handle of its own, configured from scratch and cleaned up after it, so no
// connection serves two requests; only TLS sessions are resumed among the
// run's requests. libcurl neither follows the redirects nor keeps the two
// time limits: the loop in send() and the callbacks below do both.
#include "http/request.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

// After <netinet/in.h>: glibc names IPV6_ADDR_PREFERENCES but not its values,
// which only the kernel's header holds.
#include <linux/in6.h>

#include <charconv>
#include <chrono>
#include <memory>

#include "http/curl_global.h"
#include "http/head_limit.h"
#include "http/header_lines.h"
#include "http/proxy.h"
#include "http/redirect.h"
#include "http/trust.h"
#include "process_guard.h"
#include "text/ascii.h"
#include "text/quoting.h"

namespace http {
namespace {

// A URL as a diagnostic shows it: after a redirect it is the answer's, of
// any length its sender chose.
std::string shown_url(std::string_view url) {
  return text::plain_or_quoted(url, text::kQuotedBytes);
}

// The two limits of every request: until the final answer's head has
// arrived, counted from the start, and then afresh for reading its body.
constexpr std::chrono::seconds kHeadLimit{30};
constexpr std::chrono::seconds kBodyLimit{30};
// Redirects followed in a row; the next redirect answer fails the request.
constexpr int kMaxRedirects = 9;

using Clock = std::chrono::steady_clock;
using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// What every hop of one request shares.
struct Client {
  X509_STORE* store = nullptr;
  ProxyChoice proxy;
  Clock::time_point head_deadline;
};

// What the callbacks learn while one hop's transfer runs.
struct Transfer {
  size_t max_body = 0;
  Clock::time_point head_deadline;
  Clock::time_point body_deadline;
  long status = 0;
  size_t head_bytes = 0;            // of the head being read, as fits_in_head() counts them
  bool head_done = false;           // the answer's head is complete; its body follows
  bool head_too_large = false;      // the head grew past kMaxHeadBytes
  bool trailers_too_large = false;  // the head and the trailers grew past it
  bool redirect = false;            // the head was a redirect, so the transfer stopped
  bool timed_out = false;           // a callback stopped the transfer at a deadline
  bool too_large = false;           // the body callback stopped it at max_body
  std::string location;
  std::string content_type;
  std::string retry_after;
  std::string body;
};

// ---- Error texts, all in one place. ----

constexpr const char* kNoClient = "client not created";
constexpr const char* kNoTrust = "no trusted certificates";
constexpr const char* kNoConfig = "unusable OpenSSL configuration";
constexpr const char* kInvalidHeader = "invalid header";
constexpr const char* kTimedOut = "timed out";
constexpr const char* kBadRedirect = "bad redirect";
constexpr const char* kNotHttps = "redirect not https";
constexpr const char* kTooManyRedirects = "too many redirects";
constexpr const char* kCutHead = "answer cut short";
constexpr const char* kTooLarge = "answer too large";
constexpr const char* kOffOrigin = "redirect off origin";
constexpr const char* kHeadTooLarge = "the answer's head is too large";

std::string_view headline(Stage stage) {
  switch (stage) {
    case Stage::kSetup: return "could not set up the HTTP client";
    case Stage::kRequest: return "request failed";
    case Stage::kBody: return "could not read the answer's body";
    case Stage::kTooLarge: return "the answer's body is too large";
  }
  return "request failed";
}

std::string timeout_cause(bool in_body) {
  const auto limit = in_body ? kBodyLimit : kHeadLimit;
  return std::string(in_body ? "the body was not read" : "no answer arrived") + " within " +
         std::to_string(limit.count()) + " seconds";
}

std::string kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return kTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST: return "host not found";
    case CURLE_COULDNT_RESOLVE_PROXY: return "proxy not found";
    case CURLE_COULDNT_CONNECT: return "connection failed";
    case CURLE_PROXY: return "proxy failed";
    case CURLE_SSL_CONNECT_ERROR: return "TLS handshake failed";
    case CURLE_PEER_FAILED_VERIFICATION: return "certificate rejected";
    case CURLE_UNSUPPORTED_PROTOCOL: return "not an https URL";
    case CURLE_URL_MALFORMAT: return "bad URL";
    case CURLE_GOT_NOTHING: return "empty answer";
    case CURLE_WEIRD_SERVER_REPLY: return "malformed answer";
    case CURLE_PARTIAL_FILE: return "answer cut short";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return "connection broken";
    default: return curl_easy_strerror(code);
  }
}

bool fail(Stage stage, std::string kind, const std::string& url, std::string cause, Error* error) {
  *error = Error{stage, std::move(kind), url, std::move(cause)};
  return false;
}

bool fail_transfer(CURLcode code, const Transfer& transfer, const char* errors,
                   const std::string& url, Error* error) {
  const Stage stage = transfer.head_done ? Stage::kBody : Stage::kRequest;
  if (transfer.trailers_too_large) {
    return fail(Stage::kRequest, kHeadTooLarge, url,
                "the head and the trailer lines after the body hold more than " +
                    std::to_string(kMaxHeadBytes) + " bytes",
                error);
  }
  if (transfer.head_too_large) {
    return fail(Stage::kRequest, kHeadTooLarge, url,
                "the status line and the header lines hold more than " +
                    std::to_string(kMaxHeadBytes) + " bytes",
                error);
  }
  if (transfer.too_large) {
    return fail(Stage::kTooLarge, kTooLarge, url,
                "the body holds more than " + std::to_string(transfer.max_body) + " bytes", error);
  }
  // libcurl keeps the head's limit too while it resolves and connects (its
  // connection time-out is the time left), and tells it in words of its own.
  if (transfer.timed_out || code == CURLE_OPERATION_TIMEDOUT) {
    return fail(stage, kTimedOut, url, timeout_cause(transfer.head_done), error);
  }
  // libcurl's own text may end in white space, which a line that goes on
  // after it would show.
  const std::string_view cause = *errors ? text::trim_http_space(errors) : curl_easy_strerror(code);
  return fail(stage, kind_of(code), url, std::string(cause), error);
}

// A status line begins a head; after a 1xx answer another one follows.
void begin_head(Transfer* transfer, std::string_view line) {
  transfer->status = 0;
  transfer->location.clear();
  transfer->content_type.clear();
  transfer->retry_after.clear();
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return;
  const char* digits = line.data() + space + 1;
  long status = 0;
  if (std::from_chars(digits, digits + 3, status).ptr == digits + 3) {
    transfer->status = status;
  }
}

void take_field(Transfer* transfer, std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = text::trim_http_space(line.substr(colon + 1));
  if (text::equals_ignoring_case(name, "content-type")) {
    transfer->content_type = value;
  } else if (text::equals_ignoring_case(name, "location")) {
    transfer->location = value;
  } else if (text::equals_ignoring_case(name, "retry-after")) {
    transfer->retry_after = value;
  }
}

// The blank line ends a head. Returns false to stop the transfer after a
// redirect's head, whose body nobody reads.
bool end_head(Transfer* transfer) {
  if (transfer->status < 200) return true;
  if (is_redirect_status(transfer->status) && !transfer->location.empty()) {
    transfer->redirect = true;
    return false;
  }
  transfer->head_done = true;
  transfer->body_deadline = Clock::now() + kBodyLimit;
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  // Lines after the head are the trailers of a chunked body, which libcurl
  // would keep without end.
  if (transfer->head_done) {
    if (fits_with_trailers(line, &transfer->head_bytes)) return length;
    transfer->trailers_too_large = true;
    return 0;
  }
  if (!fits_in_head(line, &transfer->head_bytes)) {
    transfer->head_too_large = true;
    return 0;
  }
  if (line.starts_with("HTTP/")) {
    begin_head(transfer, line);
  } else if (text::trim_http_space(line).empty()) {
    if (!end_head(transfer)) return 0;
  } else {
    take_field(transfer, line);
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (length > transfer->max_body - transfer->body.size()) {
    transfer->too_large = true;
    return 0;
  }
  transfer->body.append(data, length);
  return length;
}

// libcurl calls this at least once a second, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  const Clock::time_point deadline =
      transfer->head_done ? transfer->body_deadline : transfer->head_deadline;
  if (Clock::now() < deadline) return 0;
  transfer->timed_out = true;
  return 1;
}

// Replaces the certificates libcurl would load with the shared store.
CURLcode use_trusted_store(CURL*, void* ssl_ctx, void* store) noexcept {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

// Opens a connection's socket as libcurl itself would, asking for a public
// IPv6 source address. A kernel that does not know the option keeps its own
// choice, which is no reason to fail the request, so its refusal is ignored.
curl_socket_t open_preferring_public(void*, curlsocktype, curl_sockaddr* address) noexcept {
  const curl_socket_t fd = socket(address->family, address->socktype, address->protocol);
  if (fd != CURL_SOCKET_BAD && address->family == AF_INET6) {
    const int preference = IPV6_PREFER_SRC_PUBLIC;
    static_cast<void>(
        setsockopt(fd, IPPROTO_IPV6, IPV6_ADDR_PREFERENCES, &preference, sizeof preference));
  }
  return fd;
}

bool to_list(const std::vector<std::string>& lines, HeaderList* list) {
  for (const std::string& line : lines) {
    curl_slist* head = curl_slist_append(list->get(), line.c_str());
    if (!head) return false;
    list->release();
    list->reset(head);
  }
  return true;
}

template <typename T>
void set(CURL* easy, CURLoption option, T value, CURLcode* code) {
  if (*code == CURLE_OK) *code = curl_easy_setopt(easy, option, value);
}

void set_transport(CURL* easy, const Client& client, long connect_ms, CURLcode* code) {
  char* const none = nullptr;
  set(easy, CURLOPT_PROTOCOLS_STR, "https", code);
  set(easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}, code);
  set(easy, CURLOPT_FOLLOWLOCATION, 0L, code);
  set(easy, CURLOPT_NOSIGNAL, 1L, code);
  // A resolver thread still waiting for a name server when the transfer has
  // ended at a deadline is left behind rather than waited for at clean-up.
  set(easy, CURLOPT_QUICK_EXIT, 1L, code);
  set(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms, code);
  set(easy, CURLOPT_SSL_ENABLE_ALPN, 0L, code);
  // Sessions are resumed within the run, never kept beyond it.
  if (CURLSH* sessions = tls_session_cache()) {
    set(easy, CURLOPT_SSL_SESSIONID_CACHE, 1L, code);
    set(easy, CURLOPT_SHARE, sessions, code);
  } else {
    set(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L, code);
  }
  set(easy, CURLOPT_SSL_VERIFYPEER, 1L, code);
  set(easy, CURLOPT_SSL_VERIFYHOST, 2L, code);
  set(easy, CURLOPT_CAINFO, none, code);
  set(easy, CURLOPT_CAPATH, none, code);
  set(easy, CURLOPT_PROXY_CAINFO, none, code);
  set(easy, CURLOPT_PROXY_CAPATH, none, code);
  curl_ssl_ctx_callback trust = use_trusted_store;
  set(easy, CURLOPT_SSL_CTX_FUNCTION, trust, code);
  set(easy, CURLOPT_SSL_CTX_DATA, static_cast<void*>(client.store), code);
  // Set even when empty: that also keeps libcurl from reading the
  // environment's other proxy variables.
  set(easy, CURLOPT_PROXY, client.proxy.proxy.c_str(), code);
  set(easy, CURLOPT_NOPROXY, client.proxy.no_proxy.c_str(), code);
  set(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, code);
}

void set_ip_version(CURL* easy, IpVersion version, CURLcode* code) {
  switch (version) {
    case IpVersion::kAny: return;
    case IpVersion::kV4: return set(easy, CURLOPT_IPRESOLVE, long{CURL_IPRESOLVE_V4}, code);
    case IpVersion::kV6: return set(easy, CURLOPT_IPRESOLVE, long{CURL_IPRESOLVE_V6}, code);
  }
}

void set_source_preference(CURL* easy, const Request& request, CURLcode* code) {
  if (!request.prefer_public_source) return;
  curl_opensocket_callback open = open_preferring_public;
  set(easy, CURLOPT_OPENSOCKETFUNCTION, open, code);
}

void set_callbacks(CURL* easy, Transfer* transfer, char* errors, CURLcode* code) {
  curl_write_callback header = on_header;
  curl_write_callback body = on_body;
  curl_xferinfo_callback progress = on_progress;
  set(easy, CURLOPT_ERRORBUFFER, errors, code);
  set(easy, CURLOPT_HEADERFUNCTION, header, code);
  set(easy, CURLOPT_HEADERDATA, static_cast<void*>(transfer), code);
  set(easy, CURLOPT_WRITEFUNCTION, body, code);
  set(easy, CURLOPT_WRITEDATA, static_cast<void*>(transfer), code);
  set(easy, CURLOPT_NOPROGRESS, 0L, code);
  set(easy, CURLOPT_XFERINFOFUNCTION, progress, code);
  set(easy, CURLOPT_XFERINFODATA, static_cast<void*>(transfer), code);
}

void set_message(CURL* easy, const Hop& hop, const std::string& body, curl_slist* headers,
                 CURLcode* code) {
  set(easy, CURLOPT_URL, hop.url.c_str(), code);
  set(easy, CURLOPT_HTTPHEADER, headers, code);
  if (hop.has_body) {
    set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()), code);
    set(easy, CURLOPT_POSTFIELDS, body.data(), code);
  } else {
    set(easy, CURLOPT_HTTPGET, 1L, code);
  }
  const char* plain = hop.has_body ? "POST" : "GET";
  if (hop.method != plain) {
    set(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str(), code);
  }
}

// libcurl refuses a header line longer than it buffers with the code of
// memory that ran out, though none of its allocations failed and its error
// buffer stays empty; such a line is far past kMaxHeadBytes.
bool is_refused_line(CURLcode code, const Transfer& transfer, const char* errors,
                     unsigned long failed_allocations_before) {
  return code == CURLE_OUT_OF_MEMORY && !transfer.head_done && *errors == '\0' &&
         failed_curl_allocations() == failed_allocations_before;
}

// libcurl holds a trailer line to 64 KiB as it reads it, and refuses a
// longer one as memory that ran out in the chunked encoding, though no
// allocation failed; such a line is past kMaxHeadBytes too.
bool is_refused_trailer(CURLcode code, const Transfer& transfer, const char* errors,
                        unsigned long failed_allocations_before) {
  return code == CURLE_RECV_ERROR && transfer.head_done &&
         std::string_view(errors) == "Out of memory in chunked-encoding" &&
         failed_curl_allocations() == failed_allocations_before;
}

// One hop: a fresh handle, the transfer, and the handle's clean-up.
bool perform(const Request& request, const Client& client, const Hop& hop, Transfer* transfer,
             Error* error) {
  const long left = static_cast<long>(
      std::chrono::ceil<std::chrono::milliseconds>(client.head_deadline - Clock::now()).count());
  if (left <= 0) {
    return fail(Stage::kRequest, kTimedOut, hop.url, timeout_cause(false), error);
  }
  Easy easy(curl_easy_init(), &curl_easy_cleanup);
  HeaderList headers(nullptr, &curl_slist_free_all);
  const std::vector<std::string> lines =
      header_lines(request.headers, hop.has_body, hop.off_origin);
  if (!easy || !to_list(lines, &headers)) {
    return fail(Stage::kSetup, kNoClient, hop.url, "out of memory", error);
  }
  char errors[CURL_ERROR_SIZE] = "";
  CURLcode code = CURLE_OK;
  set_transport(easy.get(), client, left, &code);
  set_source_preference(easy.get(), request, &code);
  set_ip_version(easy.get(), request.ip_version, &code);
  set_callbacks(easy.get(), transfer, errors, &code);
  set_message(easy.get(), hop, request.body, headers.get(), &code);
  if (code != CURLE_OK) {
    return fail(Stage::kSetup, kNoClient, hop.url, curl_easy_strerror(code), error);
  }
  const unsigned long failed_allocations = failed_curl_allocations();
  code = curl_easy_perform(easy.get());
  if (is_refused_line(code, *transfer, errors, failed_allocations)) {
    transfer->head_too_large = true;
  } else if (is_refused_trailer(code, *transfer, errors, failed_allocations)) {
    transfer->trailers_too_large = true;
  } else if (code == CURLE_OUT_OF_MEMORY) {
    // Memory that ran out is no answer to tell apart from others: it ends
    // the run like any allocation that fails.
    out_of_memory();
  }
  // Stopping after a redirect's head shows up as a write error.
  if (transfer->redirect && code == CURLE_WRITE_ERROR) return true;
  if (code != CURLE_OK) return fail_transfer(code, *transfer, errors, hop.url, error);
  // libcurl takes a head that the connection's end cut short for a whole
  // answer; without its blank line it is none.
  if (!transfer->head_done) {
    return fail(Stage::kRequest, kCutHead, hop.url,
                "the connection closed inside the answer's head", error);
  }
  return true;
}

bool follow(const Request& request, const Transfer& transfer, Hop* hop, Error* error) {
  std::string target;
  std::string cause;
  if (!resolve_location(hop->url, transfer.location, &target, &cause)) {
    return fail(Stage::kRequest, kBadRedirect, hop->url, cause, error);
  }
  if (!is_https_url(target)) {
    return fail(Stage::kRequest, kNotHttps, hop->url,
                "the answer redirects to " + shown_url(target), error);
  }
  if (request.stay_on_origin && !same_origin(target, request.url)) {
    return fail(Stage::kRequest, kOffOrigin, hop->url,
                "the answer redirects to " + shown_url(target), error);
  }
  *hop = next_hop(*hop, transfer.status, std::move(target), request.url);
  return true;
}

bool make_client(const Request& request, Client* client, Error* error) {
  std::string cause;
  if (!check_headers(request.headers, &cause)) {
    return fail(Stage::kSetup, kInvalidHeader, request.url, cause, error);
  }
  // Starting libcurl starts OpenSSL, which reads its configuration.
  if (!usable_openssl_config(&cause)) {
    return fail(Stage::kSetup, kNoConfig, request.url, cause, error);
  }
  if (!init_curl()) {
    return fail(Stage::kSetup, kNoClient, request.url, "libcurl could not be initialised", error);
  }
  client->store = trusted_store(&cause);
  if (!client->store) {
    return fail(Stage::kSetup, kNoTrust, request.url, cause, error);
  }
  client->proxy = choose_proxy(proxy_environment());
  return true;
}

}  // namespace

bool send(const Request& request, Response* response, Error* error) {
  Client client;
  client.head_deadline = Clock::now() + kHeadLimit;
  if (!make_client(request, &client, error)) return false;
  Hop hop{request.method, request.url, request.has_body, false};
  for (int followed = 0;; ++followed) {
    Transfer transfer;
    transfer.max_body = request.max_body;
    transfer.head_deadline = client.head_deadline;
    if (!perform(request, client, hop, &transfer, error)) return false;
    // A write redirected into a GET would read something else and pass it
    // off as the write's answer.
    if (!transfer.redirect || changes_method(hop, transfer.status)) {
      *response =
          Response{transfer.status, std::move(transfer.content_type), std::move(transfer.body),
                   std::move(transfer.retry_after), std::move(hop.url)};
      return true;
    }
    if (followed == kMaxRedirects) {
      return fail(Stage::kRequest, kTooManyRedirects, hop.url,
                  "the answer was redirect number " + std::to_string(followed + 1) + " in a row",
                  error);
    }
    if (!follow(request, transfer, &hop, error)) return false;
  }
}

std::string describe_line(const Error& error) { return error.kind + ": " + error.cause; }

std::string describe(const Error& error) {
  return std::string(headline(error.stage)) + "\n  kind: " + error.kind +
         "\n  url: " + shown_url(error.url) + "\n  cause: " + error.cause;
}

}  // namespace http
