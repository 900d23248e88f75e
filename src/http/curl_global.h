// libcurl's one initialisation per process, with allocation functions that
// count every allocation of libcurl's that fails. libcurl 7.88 reports a
// header line too long for its buffer (100 KiB) as CURLE_OUT_OF_MEMORY
// too, with nothing in its error buffer; the count tells that apart from
// memory that ran out.
#pragma once

namespace http {

// Initialises libcurl on the first call and returns whether it could be;
// later calls return the same. The allocation functions are the C library's,
// only counted, so memory that libcurl's URL parser took before this call
// is freed alike.
bool init_curl();

// How many of libcurl's allocations have failed in this process so far; a
// resolver thread's among them.
unsigned long failed_curl_allocations();

}  // namespace http
