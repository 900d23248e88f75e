// The proxy choice. Usability is judged by curl's own URL parser, so a value
// accepted here is one libcurl can connect through.
#include "http/proxy.h"

#include <curl/curl.h>

#include <cstdlib>

#include "http/url.h"

namespace http {
namespace {

constexpr std::string_view kProxySchemes[] = {"http",    "https",  "socks4",
                                              "socks4a", "socks5", "socks5h"};

bool is_blank(std::string_view value) {
  return value.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

// The scheme of `url` as curl's parser reads it, or "" when it is no URL.
std::string scheme_of(std::string_view url) {
  const ParsedUrl parsed = parse_url(url, CURLU_NON_SUPPORT_SCHEME);
  return parsed ? url_part(parsed.get(), CURLUPART_SCHEME) : "";
}

}  // namespace

ProxyEnvironment proxy_environment() {
  return ProxyEnvironment{std::getenv("HTTPS_PROXY"), std::getenv("https_proxy"),
                          std::getenv("NO_PROXY"), std::getenv("no_proxy")};
}

bool is_usable_proxy(std::string_view value) {
  if (is_blank(value) || value.find('\0') != std::string_view::npos) return false;
  // curl reads a value without "://" as the host of an http proxy.
  std::string url(value);
  if (value.find("://") == std::string_view::npos) url = "http://" + url;
  const std::string scheme = scheme_of(url);
  for (std::string_view known : kProxySchemes) {
    if (scheme == known) return true;
  }
  return false;
}

ProxyChoice choose_proxy(const ProxyEnvironment& environment) {
  ProxyChoice choice;
  for (const char* value : {environment.https_proxy_upper, environment.https_proxy_lower}) {
    if (value && is_usable_proxy(value)) {
      choice.proxy = value;
      break;
    }
  }
  const char* no_proxy =
      environment.no_proxy_upper ? environment.no_proxy_upper : environment.no_proxy_lower;
  if (no_proxy) choice.no_proxy = no_proxy;
  return choice;
}

}  // namespace http
