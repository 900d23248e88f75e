#include "http/curl_global.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace http {
namespace {

std::atomic<unsigned long> failures{0};

// An empty request may be answered with nullptr without anything failing.
void* counted(void* memory, size_t size) noexcept {
  if (!memory && size != 0) failures.fetch_add(1, std::memory_order_relaxed);
  return memory;
}

void* counted_malloc(size_t size) noexcept { return counted(std::malloc(size), size); }

void* counted_realloc(void* memory, size_t size) noexcept {
  return counted(std::realloc(memory, size), size);
}

void* counted_calloc(size_t count, size_t size) noexcept {
  return counted(std::calloc(count, size), count * size);
}

// A copy takes at least the byte of its terminating NUL.
char* counted_strdup(const char* text) noexcept {
  return static_cast<char*>(counted(::strdup(text), 1));
}

void plain_free(void* memory) noexcept { std::free(memory); }

}  // namespace

bool init_curl() {
  static const bool ready =
      curl_global_init_mem(CURL_GLOBAL_DEFAULT, counted_malloc, plain_free, counted_realloc,
                           counted_strdup, counted_calloc) == CURLE_OK;
  return ready;
}

unsigned long failed_curl_allocations() { return failures.load(std::memory_order_relaxed); }

CURLSH* tls_session_cache() {
  // Used from the main thread only, so it needs no lock of its own; it is
  // never cleaned up, since it lives as long as the process.
  static CURLSH* const cache = [] {
    CURLSH* share = curl_share_init();
    if (share != nullptr &&
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
      curl_share_cleanup(share);
      share = nullptr;
    }
    return share;
  }();
  return cache;
}

}  // namespace http
