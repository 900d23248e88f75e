// Counts the heap the benchmarks' own code uses: every operator new and
// delete of the process goes through here, and while a measurement is on
// the live bytes and their high-water mark are kept.
#pragma once

#include <cstddef>

namespace bench {

// Starts a measurement from nothing live.
void start_heap_measurement();

// Ends it and returns the most that was live at once.
size_t stop_heap_measurement();

}  // namespace bench
