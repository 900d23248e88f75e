#include "http/url.h"

#include <curl/curl.h>

#include <memory>

#include "text/hex.h"

namespace http {

std::optional<std::string> url_parse_error(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return "out of memory";
  CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
  if (code == CURLUE_OK) return std::nullopt;
  return curl_url_strerror(code);
}

std::string percent_encode_segment(std::string_view text) {
  static constexpr std::string_view kEscaped = " \"#%/<>?\\`{}";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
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
