// The head limit, line by line: the exact boundary, one long line against
// many short ones, a fresh count at each status line, and trailers counted
// on from the head they follow.
#include "http/head_limit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kStatus = "HTTP/1.1 200 OK\r\n";  // 17 bytes
const std::string kBlank = "\r\n";                  // ends a head

// A header line of `size` bytes, line break included.
std::string field(size_t size) { return "X-Pad: " + std::string(size - 9, 'a') + "\r\n"; }

// A head: the status line, `count` header lines of `size` bytes, the blank line.
std::vector<std::string> head(size_t count, size_t size) {
  std::vector<std::string> lines{kStatus};
  lines.insert(lines.end(), count, field(size));
  lines.push_back(kBlank);
  return lines;
}

struct Head {
  const char* name;
  std::vector<std::string> lines;  // in the order libcurl hands them over
  bool fits;                       // whether every line fitted
};

TEST(HeadLimit, HoldsTheStatusLineAndHeaderLinesTo64KiBTogether) {
  const size_t rest = http::kMaxHeadBytes - kStatus.size() - kBlank.size();
  const std::vector<std::string> interim = {"HTTP/1.1 100 Continue\r\n", field(60 << 10), kBlank};
  std::vector<std::string> interim_then_final = interim;
  for (const std::string& line : head(1, 60 << 10)) interim_then_final.push_back(line);
  const Head cases[] = {
      {"exactly 64 KiB", head(1, rest), true},
      {"one byte more", head(1, rest + 1), false},
      {"one line of 200 KiB", head(1, 200 << 10), false},
      {"655 lines of 100 bytes", head(655, 100), true},
      {"656 lines of 100 bytes", head(656, 100), false},
      {"a 1xx head of 60 KiB, then a final head of 60 KiB", interim_then_final, true},
  };
  for (const Head& c : cases) {
    SCOPED_TRACE(c.name);
    size_t held = 0;
    bool fits = true;
    for (const std::string& line : c.lines) fits &= http::fits_in_head(line, &held);
    EXPECT_EQ(fits, c.fits);
  }
}

TEST(HeadLimit, CountsTrailerLinesOnFromTheHead) {
  const size_t head_bytes = http::kMaxHeadBytes - (1 << 10);
  struct Trailers {
    const char* name;
    std::vector<std::string> lines;
    bool fits;
  };
  const Trailers cases[] = {
      {"the rest of the 64 KiB", {field(1 << 10)}, true},
      {"one byte more", {field(512), field(513)}, false},
      {"a trailer line that looks like a status line",
       {"HTTP/1.1 200 OK" + std::string(1 << 10, 'a') + "\r\n"},
       false},
  };
  for (const Trailers& c : cases) {
    SCOPED_TRACE(c.name);
    size_t held = head_bytes;
    bool fits = true;
    for (const std::string& line : c.lines) fits &= http::fits_with_trailers(line, &held);
    EXPECT_EQ(fits, c.fits);
  }
}

}  // namespace
