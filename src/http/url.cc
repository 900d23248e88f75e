/*
 * Wraps libcurl's URL handles in owning pointers and percent-encodes text bound for a URL.
 * parse_url() yields a handle that frees itself, and url_part() copies pieces out of it. Both
 * encoders share one byte loop and differ only in which bytes they escape.
 */
#include "http/url.h"

#include "text/hex.h"

namespace http {
namespace {

// `text` with each byte for which escaped(byte) holds written as %XX.
template <typename Escaped>
std::string percent_encode(std::string_view text, Escaped escaped) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, so that a byte of 0x80 or more shifts to 0..15: 0xC3 becomes "%C3".
    const unsigned char b = static_cast<unsigned char>(ch);
    if (escaped(b)) {
      out += '%';
      out += text::hex_digit(b >> 4, text::HexCase::kUpper);
      out += text::hex_digit(b & 0xF, text::HexCase::kUpper);
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

ParsedUrl parse_url(std::string_view text, unsigned flags, std::string* cause) {
  ParsedUrl url(curl_url(), &curl_url_cleanup);
  if (!url) {
    if (cause) *cause = "out of memory";
    return url;
  }
  const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), flags);
  if (code != CURLUE_OK) {
    if (cause) *cause = curl_url_strerror(code);
    // Dropping the handle makes null the one sign of failure, even when `cause` is null.
    url.reset();
  }
  return url;
}

std::string url_part(CURLU* url, CURLUPart which, unsigned flags) {
  char* text = nullptr;
  // A part the URL lacks also ends here, as "".
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return "";
  std::string copy = text;
  curl_free(text);
  return copy;
}

std::optional<std::string> url_parse_error(const std::string& url) {
  std::string cause;
  if (parse_url(url, 0, &cause)) return std::nullopt;
  return cause;
}

std::string percent_encode_segment(std::string_view text) {
  // '%' is included, so text already encoded is encoded again: "%20" becomes "%2520".
  static constexpr std::string_view kEscaped = " \"#%/<>?\\`{}";
  return percent_encode(text, [](unsigned char b) {
    return b < 0x20 || b >= 0x7F || kEscaped.find(static_cast<char>(b)) != std::string_view::npos;
  });
}

std::string percent_encode_query_value(std::string_view text) {
  return percent_encode(text, [](unsigned char b) {
    // '&', '+' and space fall outside this set and become %26, %2B and %20.
    const bool plain =
        (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
        std::string_view("-._~*").find(static_cast<char>(b)) != std::string_view::npos;
    return !plain;
  });
}

}  // namespace http
