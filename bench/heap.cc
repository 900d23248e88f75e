/*
 * Replaces the global operator new and delete with wrappers around malloc and free that, while a
 * measurement is on, keep a running byte count and its highest value. Both directions use
 * malloc_usable_size, so a block adds and subtracts the same figure. Measurements do not nest,
 * since a start clears the counters.
 */
#include "heap.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace bench {
namespace {

// Signed: a block allocated before the start may be freed during it.
bool measuring = false;
long long live = 0;
long long peak = 0;

void* allocate(size_t size, size_t alignment = 0) {
  // aligned_alloc wants a multiple of the alignment, so 100 bytes at 64 become 128. malloc(0) may
  // return null, which would read as exhaustion below, hence the one byte.
  void* p = alignment
                ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                : std::malloc(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  if (measuring) {
    live += static_cast<long long>(malloc_usable_size(p));
    if (live > peak) peak = live;
  }
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  // The size must be read before the block is freed.
  if (measuring) live -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void start_heap_measurement() {
  live = 0;
  peak = 0;
  measuring = true;
}

size_t stop_heap_measurement() {
  measuring = false;
  // Peak starts at 0 and only rises, so the cast never meets a negative value.
  return static_cast<size_t>(peak);
}

}  // namespace bench

void* operator new(size_t size) { return bench::allocate(size); }
void* operator new[](size_t size) { return bench::allocate(size); }
void* operator new(size_t size, std::align_val_t a) {
  return bench::allocate(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a) {
  return bench::allocate(size, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept { bench::release(p); }
void operator delete[](void* p) noexcept { bench::release(p); }
void operator delete(void* p, size_t) noexcept { bench::release(p); }
void operator delete[](void* p, size_t) noexcept { bench::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { bench::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { bench::release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { bench::release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { bench::release(p); }
