/*
 * Helpers the sync rules use to read pushed JSON leniently, reshape it for storage and report
 * validation failures. The readers return empty text or no number for absent or ill-typed fields
 * instead of throwing. clean turns a device row into stored fields by parsing items_json and
 * taxes_json text and dropping bookkeeping keys, and overlay lays those fields over a stored
 * record. Errors gathers messages per field and throws them as one Refusal.
 */
#include "sync/rules/fields.hpp"

#include <algorithm>
#include <cmath>

#include "util/untrusted_json.hpp"

namespace tovik::sync::rules {

namespace {
// Fields that describe the local row or that only the server sets.
const std::vector<std::string> kBookkeeping = {"uuid",       "id",           "server_id",        "version",
                                               "dirty",      "deleted",      "local_updated_at", "items_json",
                                               "taxes_json", "summary_json", "counted_json",     "payments_json"};
}  // namespace

std::string text(const json& d, const char* key) {
  const auto it = d.find(key);
  return it != d.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has_text(const json& d, const char* key) {
  const auto s = text(d, key);
  // Text holding only spaces, tabs or line breaks counts as no text.
  return s.find_first_not_of(" \t\r\n") != std::string::npos;
}

std::optional<double> number(const json& d, const char* key) {
  const auto it = d.find(key);
  if (it == d.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // NaN and infinities count as absent.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

double number_or(const json& d, const char* key, double fallback) { return number(d, key).value_or(fallback); }

std::size_t characters(const std::string& s) {
  // Counts every byte that is not a UTF-8 continuation byte, so "é", two bytes, counts as one.
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

json clean(const json& data) {
  json out = data.is_object() ? data : json::object();
  for (const char* key : {"items", "taxes"}) {
    const std::string column = std::string(key) + "_json";
    // A sent items or taxes array wins over its _json text, which is parsed only when the array is
    // absent.
    if (!out.contains(key) && out.contains(column) && out[column].is_string()) {
      try {
        out[key] = util::parse_untrusted_json(out[column].get<std::string>());
      } catch (const std::exception&) {
        // Lines that cannot be read are missing lines; validation says so.
      }
    }
  }
  // The _json columns are erased after parsing, along with the other bookkeeping keys.
  for (const auto& key : kBookkeeping) out.erase(key);
  return out;
}

json overlay(json base, const json& changes) {
  // Shallow: a sent object or array replaces the stored one whole.
  for (const auto& [k, v] : changes.items()) base[k] = v;
  return base;
}

Stored require_live(Records& records, const char* kind, const json& d, const char* field, const std::string& message) {
  auto found = records.live(kind, text(d, field));
  // The error is keyed by the field that named the missing record.
  if (!found) throw Refusal("invalid", message, {{field, {message}}});
  return *found;
}

void Errors::throw_if_any() const {
  if (errors_.empty()) return;
  // The message is the first one of the first field in the object's key order, which is
  // alphabetical for a default JSON object.
  throw Refusal("invalid", errors_.begin().value()[0].get<std::string>(), errors_);
}

}  // namespace tovik::sync::rules
