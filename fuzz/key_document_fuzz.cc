// Fuzzes the key document: api-key.json read as a generic JSON value, then
// the credentials taken from it. Whatever the bytes, the parse keeps to the
// checks of checks.h, and take_credentials takes exactly the last string
// members "api_key" and "api_token" of an object, or leaves the
// configuration alone and says why: no credential, or a last "api_token"
// that is no string.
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

void check_credentials(const json::Value& document) {
  DnsConfig config;
  config.api_key = "from config.json";
  const KeyProblem problem = take_credentials(document, &config);
  const std::string* key = last_string(document, "api_key");
  const std::string* token = last_string(document, "api_token");
  const KeyProblem want = last_member(document, "api_token") && !token ? KeyProblem::kTokenNotString
                          : key || token                               ? KeyProblem::kNone
                                                                       : KeyProblem::kNoCredential;
  fuzz::require(problem == want, "judged the credentials otherwise");
  if (problem != KeyProblem::kNone) {
    fuzz::require(config.api_key == "from config.json" && !config.api_token,
                  "a refusal changed the configuration");
    return;
  }
  fuzz::require(config.api_key == (key ? *key : ""), "took another key");
  fuzz::require(config.api_token == (token ? std::optional<std::string>(*token) : std::nullopt),
                "took another token");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Value document;
  if (fuzz::parse_checked(text, &document)) check_credentials(document);
  return 0;
}
