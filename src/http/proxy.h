// Which proxy a request goes through, decided from the environment:
// HTTPS_PROXY, else https_proxy, and NO_PROXY, else no_proxy. No other
// variable counts. The choice itself is pure: the values come in as
// arguments, so it can be tested without touching the environment.
#pragma once

#include <string>
#include <string_view>

namespace http {

// The variables the choice reads; nullptr stands for an unset variable.
struct ProxyEnvironment {
  const char* https_proxy_upper = nullptr;  // HTTPS_PROXY
  const char* https_proxy_lower = nullptr;  // https_proxy
  const char* no_proxy_upper = nullptr;     // NO_PROXY
  const char* no_proxy_lower = nullptr;     // no_proxy
};

// The choice in the form libcurl's CURLOPT_PROXY and CURLOPT_NOPROXY take.
struct ProxyChoice {
  std::string proxy;     // "" for a direct connection
  std::string no_proxy;  // hosts reached directly, in curl's syntax
};

// The four variables as the process environment holds them now.
ProxyEnvironment proxy_environment();

// Whether `value` names a proxy: curl's URL parser accepts it, and its
// scheme, when it has one, is http, https, socks4, socks4a, socks5 or
// socks5h. A bare "host:port" is an http proxy.
bool is_usable_proxy(std::string_view value);

// HTTPS_PROXY when usable, else https_proxy when usable, else no proxy.
// NO_PROXY when set (even empty), else no_proxy, else "".
ProxyChoice choose_proxy(const ProxyEnvironment& environment);

}  // namespace http
