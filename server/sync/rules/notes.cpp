// The notepad: notes are stored as sent; a note needs a body that is text.
// Every device keeps the body as a required column, so a note without one
// (null, a number, blanks) would stop their pulls: it is refused here.
#include "sync/rules/access.hpp"
#include "sync/rules/domains.hpp"
#include "sync/rules/fields.hpp"

namespace tovik::sync::rules {

namespace {

Stored note(Records& records, const Actor&, const std::string& uuid, json d, const Stored* live) {
  if (live) d = overlay(live->data, d);
  Errors errors;
  errors.require_text(d, "body", "The note is empty.");
  if (d.contains("title") && !d["title"].is_null() && !d["title"].is_string())
    errors.add("title", "The title must be text.");
  errors.throw_if_any();
  return records.put("note", uuid, std::move(d));
}

}  // namespace

std::vector<Entity> notes() {
  return {
      {.name = "note",
       .kind = "note",
       .pulled = true,
       .create_once = false,
       .may_upsert = owner,
       .may_delete = owner,
       .upsert = note},
  };
}

}  // namespace tovik::sync::rules
