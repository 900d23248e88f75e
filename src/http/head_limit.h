// The most an answer's head may hold: its status line and header lines
// together, 64 KiB, whether in one long line or many short ones; the trailer
// lines after a chunked body count on into the same 64 KiB. A head that
// grows past it fails the request as a broken connection does. Pure
// counting; the transfer decides what to do.
#pragma once

#include <cstddef>
#include <string_view>

namespace http {

inline constexpr size_t kMaxHeadBytes = size_t{64} << 10;

// Counts `line`, as libcurl hands it over with its line break, into *held,
// the bytes of the head so far; a status line begins a new head, so the head
// of a 1xx answer and the one after it are each held to the limit. Returns
// false when the head now holds more than kMaxHeadBytes.
bool fits_in_head(std::string_view line, size_t* held);

// Counts a trailer line into *held, the bytes of the head that the body
// followed and of the trailers so far. No line resets the count, whatever
// it begins with. Returns false when they now hold more than kMaxHeadBytes.
bool fits_with_trailers(std::string_view line, size_t* held);

}  // namespace http
