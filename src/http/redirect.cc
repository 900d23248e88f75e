// Redirect rules over curl's URL API (CURLU). Every function parses afresh:
// a chain has at most ten hops, and keeping parsed handles around would
// bring lifetimes into a loop that does not need them.
#include "http/redirect.h"

#include <curl/curl.h>

#include "http/url.h"
#include "text/ascii.h"

namespace http {
namespace {

// Scheme, host and port in one comparable text.
std::string origin_of(std::string_view text) {
  const ParsedUrl url = parse_url(text, CURLU_NON_SUPPORT_SCHEME);
  if (!url) return "";
  return text::ascii_lower(url_part(url.get(), CURLUPART_SCHEME)) + "://" +
         text::ascii_lower(url_part(url.get(), CURLUPART_HOST)) + ":" +
         url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

// 307 and 308 send the request again as it was; the others turn it into a GET.
bool repeats_request(long status) { return status == 307 || status == 308; }

}  // namespace

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool same_origin(std::string_view a, std::string_view b) {
  const std::string origin = origin_of(a);
  return !origin.empty() && origin == origin_of(b);
}

bool is_https_url(std::string_view url) {
  const ParsedUrl parsed = parse_url(url, CURLU_NON_SUPPORT_SCHEME);
  return parsed && url_part(parsed.get(), CURLUPART_SCHEME) == "https";
}

bool resolve_location(std::string_view base, std::string_view location, std::string* target,
                      std::string* cause) {
  const ParsedUrl url = parse_url(base, CURLU_NON_SUPPORT_SCHEME);
  if (!url) {
    *cause = "the URL that answered cannot be parsed";
    return false;
  }
  // A fragment alone leaves the resource as it is; curl would drop the
  // last path segment instead.
  if (location.starts_with('#')) {
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    *target = url_part(url.get(), CURLUPART_URL);
    return true;
  }
  CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(),
                                CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
  if (code != CURLUE_OK) {
    *cause = std::string("Location makes no URL: ") + curl_url_strerror(code);
    return false;
  }
  *target = url_part(url.get(), CURLUPART_URL);
  return true;
}

bool changes_method(const Hop& hop, long status) {
  return !repeats_request(status) && hop.method != "GET";
}

Hop next_hop(const Hop& hop, long status, std::string target, std::string_view first_url) {
  Hop next;
  const bool repeat = repeats_request(status);
  next.method = repeat ? hop.method : "GET";
  next.has_body = repeat && hop.has_body;
  next.off_origin = hop.off_origin || !same_origin(target, first_url);
  next.url = std::move(target);
  return next;
}

}  // namespace http
