/*
 * Gathers the override PINs from pushed till sales and checks them before the store write.
 * override_pins_of collects the candidates, and prove_override_pins marks each one right or wrong
 * in actor.pins, counting wrong ones against the account and device lockouts.
 */
#include "api/override_pins.hpp"

#include "accounts/lockouts.hpp"

namespace tovik::api {

void prove_override_pins(sync::Actor& actor, const Principal& p, const std::vector<std::string>& offered) {
  const auto* configured = sync::configured_override_pin(actor.tenant);
  // Non-cashiers and tenants without a configured PIN leave actor.pins untouched.
  if (!actor.cashier || !configured) return;
  auto& failures = accounts::lockouts().override_pin_failures;
  const auto account = "account:" + std::to_string(p.user_id);
  const auto device = "device:" + std::to_string(p.session_id);
  for (const auto& pin : offered) {
    if (pin.empty() || actor.pins.contains(pin)) continue;
    // Checked before each PIN, so once either key is exhausted the loop stops and the remaining
    // PINs stay absent from actor.pins.
    if (failures.exhausted(account) || failures.exhausted(device)) return;
    const bool right = sync::override_pin_matches(*configured, pin);
    actor.pins[pin] = right ? sync::PinProof::right : sync::PinProof::wrong;
    if (!right) {
      failures.add(account);
      failures.add(device);
    }
  }
}

std::vector<std::string> override_pins_of(const json& operations) {
  std::vector<std::string> pins;
  for (const auto& op : operations) {
    if (!op.is_object() || op.value("entity", json()) != "pos_sale") continue;
    const auto data = op.find("data");
    if (data == op.end() || !data->is_object()) continue;
    const auto pin = data->find("override_pin");
    if (pin != data->end() && pin->is_string()) pins.push_back(pin->get<std::string>());
  }
  return pins;
}

}  // namespace tovik::api
