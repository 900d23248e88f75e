// The run's report on standard output: ten lines, the four counts for A
// records, then the four for AAAA records.
#pragma once

#include "record_counts.h"

// Writes the report in a single write. A failed write stops the run.
void print_report(const RecordCounts& a, const RecordCounts& aaaa);
