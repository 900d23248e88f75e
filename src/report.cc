#include "report.h"

#include <string>

#include "console.h"

namespace {

void print_block(const char* header, const RecordCounts& counts) {
  print_line(header);
  print_line(std::to_string(counts.created) + " created\n");
  print_line(std::to_string(counts.updated) + " updated\n");
  print_line(std::to_string(counts.unchanged) + " unchanged\n");
  print_line(std::to_string(counts.errors) + " errors\n");
}

}  // namespace

void print_report(const RecordCounts& a, const RecordCounts& aaaa) {
  print_block("++++A Records+++\n", a);
  print_block("++AAAA Records++\n", aaaa);
}
