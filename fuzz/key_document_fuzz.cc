// Fuzzes the key document: api-key.json read as a generic JSON value, and
// the credentials decoded from the same bytes. Whatever the bytes, the parse
// keeps to the checks of checks.h, and decode_credentials fails exactly where
// the parse does, with its error, or takes exactly the last string members
// "api_key" and "api_token" of an object, or leaves the configuration alone
// and says why: no credential, or a last "api_token" that is no string.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "checks.h"
#include "config.h"

namespace {

// The last member `name` of an object.
const json::Value* last_member(const json::Value& document, std::string_view name) {
  const json::Value* found = nullptr;
  if (document.type != json::Value::Type::kObject) return nullptr;
  for (const auto& [member, value] : document.members) {
    if (member == name) found = &value;
  }
  return found;
}

// Its text, when it is a string.
const std::string* last_string(const json::Value& document, std::string_view name) {
  const json::Value* found = last_member(document, name);
  return found && found->type == json::Value::Type::kString ? &found->text : nullptr;
}

// What decode_credentials must say of a text that parsed into `document`,
// or of one that did not parse when `document` is null.
KeyProblem expected_problem(const json::Value* document) {
  if (!document) return KeyProblem::kUndecodable;
  if (last_member(*document, "api_token") && !last_string(*document, "api_token")) {
    return KeyProblem::kTokenNotString;
  }
  return last_string(*document, "api_key") || last_string(*document, "api_token")
             ? KeyProblem::kNone
             : KeyProblem::kNoCredential;
}

// The error of a failed decode is the parse's own.
void check_parse_error(std::string_view text, const json::DecodeError& error) {
  json::Value ignored;
  json::DecodeError parse_error;
  json::parse(text, &ignored, &parse_error);
  fuzz::require(json::describe(error) == json::describe(parse_error),
                "failed otherwise than the parse");
}

void check_taken(const json::Value& document, const DnsConfig& config) {
  const std::string* key = last_string(document, "api_key");
  const std::string* token = last_string(document, "api_token");
  fuzz::require(config.api_key == (key ? *key : ""), "took another key");
  fuzz::require(config.api_token == (token ? std::optional<std::string>(*token) : std::nullopt),
                "took another token");
}

void check_credentials(std::string_view text, const json::Value* document) {
  DnsConfig config;
  config.api_key = "from config.json";
  json::DecodeError error = fuzz::sentinel();
  const KeyProblem problem = decode_credentials(text, &config, &error);
  fuzz::require(problem == expected_problem(document), "judged the credentials otherwise");
  fuzz::check_decode(text, problem != KeyProblem::kUndecodable, error, fuzz::Messages::kSyntax);
  if (problem == KeyProblem::kUndecodable) check_parse_error(text, error);
  if (problem == KeyProblem::kNone) {
    check_taken(*document, config);
  } else {
    fuzz::require(config.api_key == "from config.json" && !config.api_token,
                  "a refusal changed the configuration");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Value document;
  const bool parsed = fuzz::parse_checked(text, &document);
  check_credentials(text, parsed ? &document : nullptr);
  return 0;
}
