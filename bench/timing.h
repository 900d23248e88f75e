// Timing for the benchmarks that take their figures side by side: figures
// taken in pairs within one iteration, and medians of them, so that the
// machine's noise hits both sides of a ratio alike.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

// Milliseconds per call of `work`, over `times` calls.
template <typename Work>
double milliseconds(int times, Work work) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < times; ++i) work();
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / times;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace bench
