/*
 * Applies a device's batch of pushed sync operations inside one database write transaction and
 * returns one verdict per operation, in order. Each op_id is first looked up in applied_ops, and a
 * known one is answered with its stored first verdict plus the record as it is now, so a resent
 * batch is not applied twice. A new operation runs in its own savepoint: decide validates it,
 * checks permission, uuid ownership and version, then tombstones or upserts through the entity's
 * rule. A Refusal or other failure rolls back only that operation's writes. Decided verdicts,
 * without their record, are stored in applied_ops; retry answers are not.
 */
#include "sync/push.hpp"

#include <iostream>

#include "sync/entities.hpp"
#include "sync/rules/currencies.hpp"
#include "sync/rules/fields.hpp"
#include "util/clock.hpp"

namespace tovik::sync {

namespace {

// Builds the per-operation answer; reason and message are left out when empty, so a verdict
// without them holds only op_id and status.
json verdict(const std::string& op_id, const std::string& status, const std::string& reason = {},
             const std::string& message = {}) {
  json r = {{"op_id", op_id}, {"status", status}};
  if (!reason.empty()) r["reason"] = reason;
  if (!message.empty()) r["message"] = message;
  return r;
}

// The device's base_version as comparable text: absent or null gives empty (no base), a string is
// used as is, and any other JSON value is its dump, so the number 7 becomes "7" and can match a
// stored version "7".
std::string version_text(const json& op) {
  const auto it = op.find("base_version");
  if (it == op.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// Identifiers are keys in the store; a NUL would end one early in PostgreSQL's text.
bool usable_id(const std::string& id, std::size_t max) {
  // The limit counts bytes; an empty id, one longer than max, or one holding a NUL is unusable.
  return !id.empty() && id.size() <= max && id.find('\0') == std::string::npos;
}

// Throws Refusal("forbidden") when the actor may not do this to the record.
void check_allowed(const Actor& actor, const Entity& entity, bool removing, const json& data, const Stored* live) {
  // Delete and upsert have separate permission predicates; live is null for a new, deleted or
  // foreign record, so the predicate sees no stored copy then.
  const auto allowed = removing ? entity.may_delete : entity.may_upsert;
  if (!allowed(actor, data, live)) throw Refusal("forbidden", std::string(entity.forbidden));
}

// Decides and applies one operation. Refusals propagate to the caller, which rolls back.
json decide(Records& records, const Actor& actor, const json& op, const std::string& op_id) {
  // A non-string entity, action or uuid is read as empty, which then fails the check that follows
  // instead of raising a JSON type error from value().
  const auto* entity = find_entity(op.value("entity", json("")).is_string() ? op.value("entity", "") : "");
  if (!entity) throw Refusal("invalid", "Unknown entity.");
  const auto action = op.value("action", json("")).is_string() ? op.value("action", "") : "";
  if (action != "upsert" && action != "delete") throw Refusal("invalid", "Unknown action.");
  const auto uuid = op.value("uuid", json("")).is_string() ? op.value("uuid", "") : "";
  if (!usable_id(uuid, 64)) throw Refusal("invalid", "The record has no valid uuid.");
  // A delete may come without data and is checked against an empty object; an upsert without
  // object data is refused.
  const json data = op.contains("data") && op["data"].is_object() ? op["data"] : json::object();
  if (action == "upsert" && !(op.contains("data") && op["data"].is_object()))
    throw Refusal("invalid", "The change carries no data.");

  // find looks the uuid up across every company and kind, so ours tells a record this company may
  // touch from one whose uuid is held elsewhere.
  auto existing = records.find(uuid);
  const bool ours = existing && existing->company_id == records.company_id() && existing->kind == entity->kind;
  const Stored* live = ours && !existing->deleted ? &*existing : nullptr;
  // Permission is checked before the uuid_taken test, so an actor without rights is answered
  // forbidden even when the uuid belongs to another record.
  check_allowed(actor, *entity, action == "delete", data, live);
  // A uuid held by another company or kind, or one the entity's owns check rejects, cannot be
  // written through this entity.
  if (existing && (!ours || (entity->owns && !entity->owns(*existing))))
    throw Refusal("uuid_taken", "That identifier is already used by another record.");
  const auto base = version_text(op);

  if (action == "delete") {
    // Deleting an absent or already deleted record is answered as a conflict, not an error.
    if (!existing || existing->deleted) return verdict(op_id, "conflict", "deleted_on_server");
    // An empty base skips the version check, so a delete without base_version removes whatever
    // version is stored.
    if (!base.empty() && base != existing->version) {
      auto r = verdict(op_id, "conflict", "stale", "The record changed on the server.");
      r["record"] = pull_format(*existing);
      return r;
    }
    // check_delete may throw a Refusal to keep the record; the tombstone then never happens.
    if (entity->check_delete) entity->check_delete(*existing);
    records.tombstone(*existing);
    return verdict(op_id, "applied");
  }

  if (existing && existing->deleted) return verdict(op_id, "conflict", "deleted_on_server");
  // A device that names a base version for a uuid the server has no row for is answered as if the
  // record had been deleted.
  if (!existing && !base.empty()) return verdict(op_id, "conflict", "deleted_on_server");
  // A create_once record is never rewritten: a repeat upsert of an existing one is answered
  // applied with the stored copy, and the sent data is ignored.
  if (existing && entity->create_once) {
    auto r = verdict(op_id, "applied");
    r["record"] = pull_format(*existing);
    return r;
  }
  // A null base_version means the device never saw a server version of the record; that
  // happens when its create was applied but the answer was lost, so the write is accepted.
  if (existing && !base.empty() && base != existing->version) {
    auto r = verdict(op_id, "conflict", "stale", "The record changed on the server.");
    r["record"] = pull_format(*existing);
    return r;
  }
  // The currency is checked on the sent fields; the entity's upsert gets the cleaned payload and
  // the live copy, or null when creating.
  rules::check_currency(actor, data, live);
  auto stored = entity->upsert(records, actor, uuid, rules::clean(data), live);
  auto r = verdict(op_id, "applied");
  r["record"] = pull_format(stored);
  return r;
}

// The server's live copy of the operation's record, when it is of the operation's kind.
std::optional<json> current_record(Records& records, const json& op) {
  // Reads entity and uuid as leniently as decide; an unknown entity or unusable uuid means no
  // record.
  const auto* entity = find_entity(op.value("entity", json("")).is_string() ? op.value("entity", "") : "");
  const auto uuid = op.value("uuid", json("")).is_string() ? op.value("uuid", "") : "";
  if (!entity || !usable_id(uuid, 64)) return std::nullopt;
  // live gives nothing for a deleted record or one of another company or kind.
  auto current = records.live(std::string(entity->kind), uuid);
  if (!current) return std::nullopt;
  return pull_format(*current);
}

// The first verdict of an operation seen before, with the record as it is now.
json replay(Records& records, const json& first, const json& op) {
  // The stored verdict holds no record, so the current one is added when it is live; a record
  // deleted since leaves the verdict without one.
  json r = first;
  if (auto current = current_record(records, op)) r["record"] = std::move(*current);
  return r;
}

}  // namespace

// Every operation shares one transaction; each runs under the savepoint op, which is released
// after success or rollback so the same name serves the next operation.
json push_operations(store::Database& db, std::int64_t company_id, const Actor& actor, const json& operations) {
  json results = json::array();
  db.write([&](store::Tx& tx) {
    Records records(tx, company_id);
    for (const auto& op : operations) {
      // A missing or non-string op_id reads as empty, which is rejected and not recorded, as there
      // is no id to remember it by.
      const auto op_id = op.is_object() && op.value("op_id", json("")).is_string() ? op.value("op_id", "") : "";
      if (!usable_id(op_id, 100)) {
        results.push_back(verdict(op_id, "rejected", "invalid", "The operation has no op_id."));
        continue;
      }
      // An op_id already decided for this company is replayed even when the resent operation's
      // content differs.
      if (auto seen =
              tx.one("SELECT result_json FROM applied_ops WHERE company_id = $1 AND op_id = $2", {company_id, op_id})) {
        results.push_back(replay(records, json::parse(seen->text("result_json")), op));
        continue;
      }
      json result;
      tx.exec("SAVEPOINT op");
      try {
        result = decide(records, actor, op, op_id);
        tx.exec("RELEASE op");
      } catch (const Refusal& refusal) {
        tx.exec("ROLLBACK TO op");
        tx.exec("RELEASE op");
        // Rejections are recorded too, so resending the same op_id returns the same rejection.
        result = verdict(op_id, "rejected", refusal.reason(), refusal.what());
        if (!refusal.errors().empty()) result["errors"] = refusal.errors();
        // Other refusals carry the server's live copy of the record when there is one; a
        // uuid_taken refusal carries none.
        if (refusal.reason() != "uuid_taken")
          if (auto current = current_record(records, op)) result["record"] = std::move(*current);
      } catch (const RetryLater& later) {
        // RetryLater and unexpected errors are answered retry and left out of applied_ops, so the
        // same op_id is decided afresh when pushed again.
        tx.exec("ROLLBACK TO op");
        tx.exec("RELEASE op");
        results.push_back(verdict(op_id, "retry", {}, later.what()));
        continue;
      } catch (const std::exception& e) {
        tx.exec("ROLLBACK TO op");
        tx.exec("RELEASE op");
        // Unexpected errors are logged as one JSON line on the log stream; the device gets a
        // generic message instead of the error text.
        std::clog
            << json({{"ts", util::iso_now()}, {"event", "push_error"}, {"op_id", op_id}, {"error", e.what()}}).dump() +
                   "\n"
            << std::flush;
        results.push_back(verdict(op_id, "retry", {}, "The server could not apply this change yet."));
        continue;
      }
      // The remembered verdict drops record, which replay fills in fresh each time.
      json first = result;
      first.erase("record");
      tx.exec("INSERT INTO applied_ops (company_id, op_id, result_json, created_at) VALUES ($1, $2, $3, $4)",
              {company_id, op_id, first.dump(), util::iso_now()});
      results.push_back(std::move(result));
    }
  });
  return results;
}

}  // namespace tovik::sync
