// One HTTPS request, made the way every request of a run is made: a client
// (libcurl easy handle) of its own, HTTP/1.1 without ALPN, certificates
// verified against the trusted store, the proxy chosen from the environment,
// redirects followed by our own loop, two 30-second limits (until the final
// answer's head, then for its body), and limits on the size of each head
// (64 KiB) and of the body. Knows no payloads and no provider: it moves bytes
// and reports transport failures as values.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace http {

struct Header {
  std::string name;   // sent in lower case
  std::string value;  // sent as these bytes; never shown in any description
  // Sent only to the request's own origin: a redirect to another scheme, host
  // or port goes on without it.
  bool origin_only = false;
};

// The address family a connection is made in.
enum class IpVersion { kAny, kV4, kV6 };

struct Request {
  std::string method;  // "GET", "PATCH" or "POST"
  std::string url;     // absolute https URL
  std::vector<Header> headers;
  bool has_body = false;
  std::string body;     // sent with "content-type: application/json" when has_body
  size_t max_body = 0;  // the most bytes of the answer's body that are read
  // A redirect to another scheme, host or port fails the request.
  bool stay_on_origin = false;
  // Each IPv6 connection asks the kernel for a public (stable) source
  // address rather than a temporary (privacy) one (RFC 5014), so that the
  // far end sees the address that carries the interface identifier. Where
  // the kernel has no public address or refuses the option, it picks as
  // usual. Through a proxy it changes only the source of the connection to
  // the proxy.
  bool prefer_public_source = false;
  // Only addresses of this family are connected to: the host's, or through
  // a proxy the proxy's, whose own connection then picks the family.
  IpVersion ip_version = IpVersion::kAny;
};

struct Response {
  long status = 0;           // of the final answer
  std::string content_type;  // the final answer's Content-Type, "" if none
  std::string body;          // the body's bytes as received
  std::string retry_after;   // its Retry-After, "" if none
  std::string url;           // that gave the final answer: the request's, or a redirect's
};

// Where a request failed.
enum class Stage {
  kSetup,     // the client could not be made (no TLS context, no handle, ...)
  kRequest,   // no answer: resolution, connection, proxy, TLS, the head time
              // limit, a head over 64 KiB (trailers of a chunked body
              // included), a tenth redirect in a row, a redirect that is
              // not https
  kBody,      // the final answer's head arrived but its body could not be read
  kTooLarge,  // the final answer's body holds more than the request's max_body
};

struct Error {
  Stage stage = Stage::kRequest;
  std::string kind;   // short name of the failure, e.g. "timed out"
  std::string url;    // the URL being requested when it failed
  std::string cause;  // the underlying cause, e.g. libcurl's error text
};

// Sends `request` and reads the whole answer into *response. Any status is an
// answer; so is a redirect that would turn a request with a body into a GET
// (301, 302, 303), which is not followed, since the request would not be
// made. Returns false with *error set when no answer could be read.
bool send(const Request& request, Response* response, Error* error);

// The error on one line: "<kind>: <cause>" (no URL, no header value).
std::string describe_line(const Error& error);

// The error over several lines: its kind, the URL and the underlying cause.
std::string describe(const Error& error);

}  // namespace http
