// The benchmarks' main. Blocks of any size stay with the allocator once
// freed: glibc otherwise hands those above 32 MiB (the largest listing's
// body) back to the system every time, so that only the largest inputs
// would pay for fresh pages on every iteration while the smaller ones reuse
// theirs.
#include <benchmark/benchmark.h>
#include <malloc.h>

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
