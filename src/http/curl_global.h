// libcurl's state for the whole process: its one initialisation, with
// allocation functions that count every allocation of libcurl's that fails,
// and the run's TLS session cache. libcurl 7.88 reports a
// header line too long for its buffer (100 KiB) as CURLE_OUT_OF_MEMORY
// too, with nothing in its error buffer; the count tells that apart from
// memory that ran out.
#pragma once

#include <curl/curl.h>

namespace http {

// Initialises libcurl on the first call and returns whether it could be;
// later calls return the same. The allocation functions are the C library's,
// only counted, so memory that libcurl's URL parser took before this call
// is freed alike.
bool init_curl();

// How many of libcurl's allocations have failed in this process so far; a
// resolver thread's among them.
unsigned long failed_curl_allocations();

// The one TLS session cache of the run, shared by every request and holding
// nothing else (no connection, cookie or name): a later handshake with a
// host and port resumes the session of an earlier one, and skips the
// certificate chain and its check, which that handshake made. It lives in
// memory for the run only. Null when it cannot be made; requests then make
// full handshakes. Call after init_curl().
CURLSH* tls_session_cache();

}  // namespace http
