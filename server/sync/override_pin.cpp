/*
 * Finds the business's override PIN record under the tenant's pos settings and checks a sent PIN
 * against it. The check derives a 32-byte PBKDF2-SHA256 key from the PIN with the record's salt
 * and iteration count, then compares it to the stored hash.
 */
#include "sync/override_pin.hpp"

#include <algorithm>

#include "sync/rules/fields.hpp"
#include "util/crypto.hpp"

namespace tovik::sync {

const nlohmann::json* configured_override_pin(const nlohmann::json& tenant) {
  const auto pos = tenant.find("pos");
  if (pos == tenant.end() || !pos->is_object()) return nullptr;
  const auto pin = pos->find("override_pin");
  return pin != pos->end() && pin->is_object() ? &*pin : nullptr;
}

bool override_pin_matches(const nlohmann::json& configured, const std::string& pin) {
  if (pin.size() < 6 || pin.size() > 12 ||
      !std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  try {
    const auto salt = util::base64_decode(rules::text(configured, "salt"));
    const auto hash = util::base64_decode(rules::text(configured, "hash"));
    const auto iterations = static_cast<int>(rules::number_or(configured, "iterations", 0));
    // The iteration bounds stop a malformed record from making the hash trivial or endless. Every
    // bad record, including one that fails base64 decoding or lacks a field, answers false instead
    // of throwing.
    if (iterations < 1 || iterations > 10'000'000 || hash.size() != 32) return false;
    return util::equal_secret(util::pbkdf2_sha256(pin, salt, iterations, 32), hash);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tovik::sync
