#include "http/head_limit.h"

namespace http {

bool fits_with_trailers(std::string_view line, size_t* held) {
  // The sum cannot wrap: a line is never larger than the memory it is in,
  // and the count stops at the first line past the limit.
  *held += line.size();
  return *held <= kMaxHeadBytes;
}

bool fits_in_head(std::string_view line, size_t* held) {
  if (line.starts_with("HTTP/")) *held = 0;
  return fits_with_trailers(line, held);
}

}  // namespace http
