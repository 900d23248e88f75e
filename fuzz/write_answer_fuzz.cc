// Fuzzes the provider's answer to a write: its verdict found by the tolerant
// record reader. Whatever the bytes, wherever the generic JSON reader reads
// the answer too, the two agree: a verdict is found exactly when the answer
// is an object with one "success" member, a boolean, and it is that boolean.
// The record reader may find a verdict where the generic reader fails, since
// it passes over what the verdict does not need.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "checks.h"
#include "cloudflare/records.h"

namespace {

// The one "success" member of an object; none when there is none or more.
const json::Value* only_success(const json::Value& answer) {
  const json::Value* found = nullptr;
  if (answer.type != json::Value::Type::kObject) return nullptr;
  for (const auto& [name, value] : answer.members) {
    if (name != "success") continue;
    if (found != nullptr) return nullptr;
    found = &value;
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bool success = false;
  const bool found = cloudflare::decode_verdict(text, &success);
  json::Value answer;
  if (!fuzz::parse_checked(text, &answer)) return 0;
  const json::Value* verdict = only_success(answer);
  const bool is_verdict = verdict != nullptr && verdict->type == json::Value::Type::kBool;
  fuzz::require(found == is_verdict, "found a verdict where there is none, or none where there is");
  if (found) fuzz::require(success == verdict->boolean, "found another verdict");
  return 0;
}
