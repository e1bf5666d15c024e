// Notes over HTTP: what the owner's devices exchange, and what is refused.
#include <gtest/gtest.h>

#include "tests/support/server_suite.hpp"
#include "tests/support/session.hpp"
#include "tests/support/sync_ops.hpp"

using namespace tovik::testing;

namespace {

// Checks notes pushed by the owner. Every field of an applied upsert must come back unchanged when
// a second sign-in of the same owner pulls from a cursor taken before the push. A body that is
// null, a number, blank or an array, or a title that is not text, is refused as invalid with the
// field named. An edit that omits body keeps the stored body, and a cashier's note push is not
// applied.
class NotesTest : public OwnerSuite<NotesTest> {};

TEST_F(NotesTest, ANotePushedByOneDeviceIsPulledWithEveryFieldByAnother) {
  const json fields = {{"title", "Supplier"},
                       {"body", "Call about the أرز order"},
                       {"note_date", "2026-12-10"},
                       {"note_time", "09:30"},
                       {"category", "task"},
                       {"priority", "urgent"},
                       {"is_pinned", 1},
                       {"created_at", "2026-12-10T08:00:00.000Z"}};
  // The cursor comes from a pull made before the push, so the later pull returns only what changed
  // after it, and exactly one note is expected.
  const auto cursor = pull(owner_, "note", {}, 1000)["cursor"].get<std::string>();
  ASSERT_EQ(push(owner_, {op("note", "upsert", "note-everywhere", fields)})[0]["status"], "applied");
  auto other = sign_in(server(), kOwner, kOwnerPassword);
  const auto page = pull(other, "note", cursor);
  const auto& notes = page["changes"]["note"];
  ASSERT_EQ(notes.size(), 1u);
  // Compares each sent key against the pulled record, so a field that was dropped or reformatted,
  // such as the non-Latin text in body or the millisecond timestamp, fails under its own key.
  for (const auto& [key, value] : fields.items()) EXPECT_EQ(notes[0][key], value) << key;
}

TEST_F(NotesTest, ANoteWithoutATextBodyIsRefusedAndACashierMayNotWriteNotes) {
  for (const json& body : {json(nullptr), json(42), json("   "), json::array()}) {
    const auto verdict = push(owner_, {op("note", "upsert", "note-bad", {{"body", body}})})[0];
    EXPECT_EQ(verdict["reason"], "invalid") << body;
    EXPECT_TRUE(verdict["errors"].contains("body")) << body;
  }
  EXPECT_EQ(push(owner_, {op("note", "upsert", "note-bad", {{"body", "ok"}, {"title", 7}})})[0]["reason"], "invalid");
  // An edit that leaves the body out keeps the stored one.
  const auto created = push(owner_, {op("note", "upsert", "note-edit", {{"body", "kept"}})})[0];
  const auto edited =
      push(owner_, {op("note", "upsert", "note-edit", {{"is_pinned", 1}}, created["record"]["version"])})[0];
  // The edit passes the created record's version and sends only is_pinned, so applying it proves a
  // partial edit is accepted on a current version.
  EXPECT_EQ(edited["status"], "applied");
  EXPECT_EQ(edited["record"]["body"], "kept");

  auto cashier = sign_in(server(), kCashier, kCashierPassword);
  // EXPECT_NE rather than a specific reason: the rule checked is only that a cashier's note never
  // applies.
  EXPECT_NE(push(cashier, {op("note", "upsert", "note-cashier", {{"body", "hello"}})})[0]["status"], "applied");
}

}  // namespace
