// The rules of our own redirect loop: which answers are redirects, where
// they lead, and what the next request of the chain looks like. Pure
// functions over URLs (parsed by curl's URL API), so the loop in request.cc
// only sequences them.
#pragma once

#include <string>
#include <string_view>

namespace http {

// One request of a redirect chain.
struct Hop {
  std::string method;
  std::string url;
  bool has_body = false;
  // Some hop of the chain, this one or an earlier one, left the origin of
  // the first URL: origin-only headers stay behind from then on.
  bool off_origin = false;
};

// Whether an answer with `status` redirects when it carries a Location:
// 301, 302, 303, 307 and 308.
bool is_redirect_status(long status);

// Whether `a` and `b` have the same scheme, host and port (the scheme's
// default port when none is written). Host names compare without case. A
// URL that cannot be parsed has no origin and matches nothing.
bool same_origin(std::string_view a, std::string_view b);

// Whether `url` parses as an absolute URL whose scheme is https.
bool is_https_url(std::string_view url);

// Resolves a Location value against the URL that answered with it into
// *target. Fails with curl's reason in *cause when it makes no URL.
bool resolve_location(std::string_view base, std::string_view location, std::string* target,
                      std::string* cause);

// Whether following a redirect of `status` would give `hop` another method:
// 301, 302 and 303 turn anything but a GET into one.
bool changes_method(const Hop& hop, long status);

// The hop that follows `hop` after a redirect of `status` to `target`:
// 307 and 308 repeat the method and the body, 301, 302 and 303 become a
// GET without a body. `first_url` is the URL the chain started from.
Hop next_hop(const Hop& hop, long status, std::string target, std::string_view first_url);

}  // namespace http
