#include "report.h"

#include <string>

#include "console.h"

namespace {

std::string block(const char* header, const RecordCounts& counts) {
  return header + std::to_string(counts.created) + " created\n" + std::to_string(counts.updated) +
         " updated\n" + std::to_string(counts.unchanged) + " unchanged\n" +
         std::to_string(counts.errors) + " errors\n";
}

}  // namespace

void print_report(const RecordCounts& a, const RecordCounts& aaaa) {
  // One write, well under PIPE_BUF: a reader sees all ten lines or none, also
  // when the run is killed meanwhile.
  print_line(block("++++A Records+++\n", a) + block("++AAAA Records++\n", aaaa));
}
