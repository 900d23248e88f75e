// Fuzzes the provider's answer to a write: the body read as a generic JSON
// value and its verdict looked up. Whatever the bytes, the parse keeps to the
// checks of checks.h, and find_member gives the last "success" member of an
// object and nothing for any other value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "checks.h"

namespace {

const json::Value* last_success(const json::Value& answer) {
  const json::Value* found = nullptr;
  if (answer.type != json::Value::Type::kObject) return nullptr;
  for (const auto& [name, value] : answer.members) {
    if (name == "success") found = &value;
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Value answer;
  if (!fuzz::parse_checked(text, &answer)) return 0;
  fuzz::require(json::find_member(answer, "success") == last_success(answer),
                "found another verdict");
  return 0;
}
