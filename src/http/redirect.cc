// Redirect rules over curl's URL API (CURLU). Every function parses afresh:
// a chain has at most ten hops, and keeping parsed handles around would
// bring lifetimes into a loop that does not need them.
#include "http/redirect.h"

#include <curl/curl.h>

#include <memory>

#include "http/ascii.h"

namespace http {
namespace {

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

Url parse(std::string_view text) {
  Url url(curl_url(), &curl_url_cleanup);
  if (url && curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(),
                          CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    url.reset();
  }
  return url;
}

// One part of a parsed URL, "" when it has none.
std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return "";
  std::string copy = text;
  curl_free(text);
  return copy;
}

// Scheme, host and port in one comparable text.
std::string origin_of(std::string_view text) {
  Url url = parse(text);
  if (!url) return "";
  return ascii_lower(part(url.get(), CURLUPART_SCHEME)) + "://" +
         ascii_lower(part(url.get(), CURLUPART_HOST)) + ":" +
         part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

}  // namespace

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool same_origin(std::string_view a, std::string_view b) {
  const std::string origin = origin_of(a);
  return !origin.empty() && origin == origin_of(b);
}

bool is_https_url(std::string_view url) {
  Url parsed = parse(url);
  return parsed && part(parsed.get(), CURLUPART_SCHEME) == "https";
}

bool resolve_location(std::string_view base, std::string_view location, std::string* target,
                      std::string* cause) {
  Url url = parse(base);
  if (!url) {
    *cause = "the URL that answered cannot be parsed";
    return false;
  }
  // A fragment alone leaves the resource as it is; curl would drop the
  // last path segment instead.
  if (location.starts_with('#')) {
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    *target = part(url.get(), CURLUPART_URL);
    return true;
  }
  CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(),
                                CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
  if (code != CURLUE_OK) {
    *cause = std::string("Location makes no URL: ") + curl_url_strerror(code);
    return false;
  }
  *target = part(url.get(), CURLUPART_URL);
  return true;
}

bool changes_method(const Hop& hop, long status) {
  return status != 307 && status != 308 && hop.method != "GET";
}

Hop next_hop(const Hop& hop, long status, std::string target, std::string_view first_url) {
  Hop next;
  const bool repeat = status == 307 || status == 308;
  next.method = repeat ? hop.method : "GET";
  next.has_body = repeat && hop.has_body;
  next.off_origin = hop.off_origin || !same_origin(target, first_url);
  next.url = std::move(target);
  return next;
}

}  // namespace http
