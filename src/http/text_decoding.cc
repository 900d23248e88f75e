// Decoding follows the Encoding Standard's "decode": sniff a byte-order mark,
// else take the Content-Type's charset label, then decode with U+FFFD for
// every malformed sequence. ICU's converters do the legacy encodings; the few
// encodings the standard defines by a rule rather than a table are done here.
#include "http/text_decoding.h"

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <iterator>
#include <memory>

#include "http/encoding_labels.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace http {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct ConverterName {
  std::string_view encoding;  // the standard's name
  const char* converter;      // the ICU converter that decodes it
};

// Encodings whose ICU converter goes by another name: mostly where the
// standard's encoding is a superset of ICU's namesake. Every other encoding
// is opened by its own name.
constexpr ConverterName kConverterNames[] = {
    {"ISO-8859-8-I", "ISO-8859-8"},  // differs only in display direction
    {"GBK", "gb18030"},              // the standard decodes GBK as gb18030
    {"Big5", "Big5-HKSCS"},
    {"Shift_JIS", "windows-31j"},
    {"EUC-KR", "windows-949"},
};

std::string converter_for(std::string_view encoding) {
  for (const ConverterName& entry : kConverterNames) {
    if (entry.encoding == encoding) return entry.converter;
  }
  return std::string(encoding);
}

// Reads a quoted parameter value starting at its opening quote; `*rest`
// becomes what follows the closing quote. A backslash takes the next byte
// literally, and a missing closing quote ends the value at the end.
std::string unquote(std::string_view text, std::string_view* rest) {
  std::string value;
  size_t i = 1;
  for (; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    value += text[i];
  }
  *rest = text.substr(i < text.size() ? i + 1 : i);
  return value;
}

// The value of the first charset parameter of a media type, "" if none.
std::string charset_of(std::string_view content_type) {
  size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    std::string_view rest = content_type.substr(semicolon + 1);
    size_t end = rest.find_first_of(";=");
    std::string_view name = text::trim_http_space(rest.substr(0, end));
    if (end == std::string_view::npos) return "";
    if (rest[end] == '=') {
      std::string_view value = rest.substr(end + 1);
      std::string text;
      if (!value.empty() && value.front() == '"') {
        text = unquote(value, &rest);
      } else {
        text = std::string(text::trim_http_space(value.substr(0, value.find(';'))));
      }
      if (text::equals_ignoring_case(name, "charset")) return text;
    }
    content_type = rest;
    semicolon = content_type.find(';');
  }
  return "";
}

// The encoding a byte-order mark names and the mark's length, or a zero
// length when the body starts with none.
std::string_view sniff_bom(std::string_view body, size_t* length) {
  *length = 0;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") {
    *length = 3;
    return "UTF-8";
  }
  if (body.substr(0, 2) == "\xFE\xFF") {
    *length = 2;
    return "UTF-16BE";
  }
  if (body.substr(0, 2) == "\xFF\xFE") {
    *length = 2;
    return "UTF-16LE";
  }
  return "";
}

// ICU's own substitute is the code page's SUB (often U+001A); the standard
// wants U+FFFD for every malformed or unmapped sequence.
void write_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* code) noexcept {
  if (reason > UCNV_IRREGULAR) return;
  static const UChar kFffd = 0xFFFD;
  *code = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kFffd, 1, 0, code);
}

bool to_utf16(UConverter* converter, std::string_view bytes, std::u16string* text) {
  UErrorCode code = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter, write_replacement, nullptr, nullptr, nullptr, &code);
  const char* source = bytes.data();
  const char* source_end = source + bytes.size();
  UChar buffer[4096];
  do {
    code = U_ZERO_ERROR;
    UChar* target = buffer;
    ucnv_toUnicode(converter, &target, buffer + std::size(buffer), &source, source_end, nullptr,
                   true, &code);
    text->append(buffer, target);
  } while (code == U_BUFFER_OVERFLOW_ERROR);
  return U_SUCCESS(code);
}

std::string to_utf8(const std::u16string& text) {
  std::string utf8(text.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode code = U_ZERO_ERROR;
  u_strToUTF8WithSub(utf8.data(), static_cast<int32_t>(utf8.size()), &length, text.data(),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &code);
  utf8.resize(U_SUCCESS(code) ? static_cast<size_t>(length) : 0);
  return utf8;
}

std::string decode_with_icu(const std::string& converter_name, std::string_view bytes) {
  UErrorCode code = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(
      ucnv_open(converter_name.c_str(), &code), &ucnv_close);
  std::u16string text;
  if (U_FAILURE(code) || !to_utf16(converter.get(), bytes, &text)) {
    return bytes.empty() ? "" : std::string(kReplacement);
  }
  return to_utf8(text);
}

// ICU's data as Debian ships it has no ISO-8859-16; the C library's iconv
// does. Every byte of that code page is mapped, so nothing is malformed.
std::string decode_latin10(std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", "ISO-8859-16");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return bytes.empty() ? "" : std::string(kReplacement);
  }
  std::string in(bytes);
  std::string out(bytes.size() * 3, '\0');
  char* source = in.data();
  size_t source_left = in.size();
  char* target = out.data();
  size_t target_left = out.size();
  iconv(cd, &source, &source_left, &target, &target_left);
  iconv_close(cd);
  out.resize(out.size() - target_left);
  return out;
}

// Bytes below 0x80 are ASCII; the others map onto U+F780..U+F7FF.
std::string decode_user_defined(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      text::append_utf8(&out, 0xF780 + (b - 0x80u));
    }
  }
  return out;
}

std::string decode_as(std::string_view encoding, std::string_view bytes) {
  if (encoding == "replacement") {
    return bytes.empty() ? "" : std::string(kReplacement);
  }
  if (encoding == "x-user-defined") return decode_user_defined(bytes);
  if (encoding == "ISO-8859-16") return decode_latin10(bytes);
  return decode_with_icu(converter_for(encoding), bytes);
}

}  // namespace

std::string decode_text(std::string_view body, std::string_view content_type) {
  size_t bom_length = 0;
  std::string_view encoding = sniff_bom(body, &bom_length);
  if (encoding.empty()) encoding = encoding_for_label(charset_of(content_type));
  if (encoding.empty()) encoding = "UTF-8";
  return decode_as(encoding, body.substr(bom_length));
}

}  // namespace http
