/*
 * Reads URL text through curl's parser and escapes outside bytes for use in a path. parse_url
 * makes the handle that url_part then reads from, while url_parse_error runs the same parse
 * without flags and keeps only the reason.
 */
#include "http/url.h"

#include "text/hex.h"

namespace http {

ParsedUrl parse_url(std::string_view text, unsigned flags, std::string* cause) {
  ParsedUrl url(curl_url(), &curl_url_cleanup);
  if (!url) {
    if (cause) *cause = "out of memory";
    return url;
  }
  const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), flags);
  if (code != CURLUE_OK) {
    if (cause) *cause = curl_url_strerror(code);
    url.reset();
  }
  return url;
}

std::string url_part(CURLU* url, CURLUPart which, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return "";
  // curl allocates the text, so it is copied and then released with curl_free.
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
  static constexpr std::string_view kEscaped = " \"#%/<>?\\`{}";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Where char is signed, 0xC3 would be negative and fail the range test; unsigned, it gives
    // "%C3".
    unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b >= 0x7F || kEscaped.find(ch) != std::string_view::npos) {
      out += '%';
      out += text::hex_digit(b >> 4, text::HexCase::kUpper);
      out += text::hex_digit(b & 0xF, text::HexCase::kUpper);
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace http
