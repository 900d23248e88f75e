#include "http/head_limit.h"

namespace http {

bool fits_in_head(std::string_view line, size_t* held) {
  if (line.starts_with("HTTP/")) *held = 0;
  // Neither sum can wrap: a line is never larger than the memory it is in.
  *held += line.size();
  return *held <= kMaxHeadBytes;
}

}  // namespace http
