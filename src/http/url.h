// URL text as requests need it: reading a text with curl's URL parser and
// taking parts of what it read, checking that a text is an absolute URL
// before it is used, and escaping outside data into one path segment so that
// it cannot change what the path does.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// A URL as curl's parser holds it, freed with the handle.
using ParsedUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// `text` read by curl's URL parser with `flags` (CURLU_* bits). Empty when it
// makes no URL, with the reason in *cause when `cause` is given.
ParsedUrl parse_url(std::string_view text, unsigned flags, std::string* cause = nullptr);

// The part `which` of `url`, read with `flags`; "" when it has none.
std::string url_part(CURLU* url, CURLUPart which, unsigned flags = 0);

// None when `url` parses as an absolute URL; otherwise the parse error's name.
std::optional<std::string> url_parse_error(const std::string& url);

// `text` as one path segment: C0 controls, space, the bytes " # % / < > ?
// backslash ` { } and every byte from 0x7F up are percent-encoded. The caller must keep
// "." and "..", which stay dot segments however they are written, out of a
// path.
std::string percent_encode_segment(std::string_view text);

// `text` as one value of a query: every byte but letters, digits and
// "-._~*" percent-encoded, so that no "&", "=" or "+" of it splits the query.
std::string percent_encode_query_value(std::string_view text);

}  // namespace http
