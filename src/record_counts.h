// What a run did to the records of one type: the counts that reconciliation
// keeps and the report prints.
#pragma once

#include <cstdint>

// The outcomes for one record type over a whole run.
struct RecordCounts {
  uint64_t created = 0;
  uint64_t updated = 0;
  uint64_t unchanged = 0;
  uint64_t errors = 0;  // updates and creations the provider refused
};
