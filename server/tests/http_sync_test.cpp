// Push and pull over HTTP against a real server with the demo store.
#include <gtest/gtest.h>

#include <set>

#include "tests/support/server_suite.hpp"
#include "tests/support/session.hpp"
#include "tests/support/sync_ops.hpp"

using namespace tovik::testing;

namespace {

// Tests use the signed-in owner_ and server() from OwnerSuite.
class SyncTest : public OwnerSuite<SyncTest> {};

TEST_F(SyncTest, TheSameBatchSentTwiceAppliesOnce) {
  // Two entities in one batch: the client tests a plain record, the stock adjustment a side effect
  // that must not happen twice.
  const json batch =
      json::array({op("client", "upsert", "c-once", {{"name", "Once Only"}}),
                   op("stock_adjustment", "upsert", "adj-once",
                      {{"product_uuid", find_by(all_of(owner_, "product"), "sku", "6191000000059")["uuid"]},
                       {"delta", 5},
                       {"reason", "delivery"}})});
  const auto stock_before = find_by(all_of(owner_, "product"), "sku", "6191000000059")["stock"].get<double>();
  const auto first = push(owner_, batch);
  // The same operations again, with the same op_ids, in a second request.
  const auto second = push(owner_, batch);
  ASSERT_EQ(first.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(first[i]["status"], "applied");
    EXPECT_EQ(second[i]["status"], first[i]["status"]);
  }
  // The repeat reports the stored version rather than taking a new one.
  EXPECT_EQ(second[0]["record"]["version"], first[0]["record"]["version"]);
  const auto clients = all_of(owner_, "client");
  EXPECT_EQ(std::count_if(clients.begin(), clients.end(), [](const json& c) { return c["uuid"] == "c-once"; }), 1);
  // The delivery of 5 counts once: stock_before + 5, not + 10.
  EXPECT_EQ(find_by(all_of(owner_, "product"), "sku", "6191000000059")["stock"].get<double>(), stock_before + 5);
}

TEST_F(SyncTest, StaleBaseVersionGivesConflictWithTheServerRecord) {
  const auto created = push(owner_, {op("note", "upsert", "note-stale", {{"title", "A"}, {"body", "first"}})})[0];
  const auto v1 = created["record"]["version"];
  // v1 is passed as the base version, so the server knows which version this edit starts from.
  const auto updated = push(owner_, {op("note", "upsert", "note-stale", {{"body", "second"}}, v1)})[0];
  ASSERT_EQ(updated["status"], "applied");
  EXPECT_NE(updated["record"]["version"], v1);
  EXPECT_EQ(updated["record"]["title"], "A");  // fields not sent keep their value

  // v1 is now one version behind, so the edit is refused and the reply carries the server's
  // current record for the device to reconcile.
  const auto stale = push(owner_, {op("note", "upsert", "note-stale", {{"body", "third"}}, v1)})[0];
  EXPECT_EQ(stale["status"], "conflict");
  EXPECT_EQ(stale["record"]["body"], "second");
  EXPECT_EQ(stale["record"]["version"], updated["record"]["version"]);
}

TEST_F(SyncTest, DeletesAreTombstonesAndASecondDeleteFindsItGone) {
  const auto created = push(owner_, {op("note", "upsert", "note-gone", {{"body", "bye"}})})[0];
  // The cursor is taken after the note exists, so the pull below only sees what happened
  // afterwards.
  const auto cursor = pull(owner_, "note", {}, 1000)["cursor"].get<std::string>();
  const auto deleted = push(owner_, {op("note", "delete", "note-gone", nullptr, created["record"]["version"])})[0];
  EXPECT_EQ(deleted["status"], "applied");
  // The tombstone stays, so a repeated delete is a conflict with reason deleted_on_server rather
  // than a fresh apply.
  const auto again = push(owner_, {op("note", "delete", "note-gone", nullptr, created["record"]["version"])})[0];
  EXPECT_EQ(again["status"], "conflict");
  EXPECT_EQ(again["reason"], "deleted_on_server");
  // An upsert on a deleted uuid is refused the same way; the record does not come back.
  const auto edit =
      push(owner_, {op("note", "upsert", "note-gone", {{"body", "back?"}}, created["record"]["version"])})[0];
  EXPECT_EQ(edit["reason"], "deleted_on_server");

  const auto page = pull(owner_, "note", cursor);
  // Deletes are listed apart from changes, as entity and uuid only, and the note key is absent
  // from changes.
  EXPECT_EQ(page["deleted"], json::array({{{"entity", "note"}, {"uuid", "note-gone"}}}));
  EXPECT_FALSE(page["changes"].contains("note"));
}

TEST_F(SyncTest, TillSaleIsNumberedBecomesAnInvoiceAndLowersStock) {
  const auto milk = find_by(all_of(owner_, "product"), "sku", "6191000000011");
  const double stock = milk["stock"];
  // Both sales share one offline_reference, so numbering cannot come from it.
  auto sale = [&](const std::string& uuid) {
    return op("pos_sale", "upsert", uuid,
              {{"offline_reference", "POS-AB12-00001"},
               {"currency_code", "LYD"},
               {"status", "paid"},
               {"pos_method", "cash"},
               {"payment_method", "cash"},
               {"invoice_date", "2026-03-01"},
               {"due_date", "2026-03-01"},
               {"sold_at", "2026-03-01T09:00:00.000Z"},
               {"items",
                {{{"product_uuid", milk["uuid"]}, {"name", "Milk"}, {"quantity", 2}, {"unit_price", 4.5}},
                 {{"product_uuid", milk["uuid"]},
                  {"name", "Milk box"},
                  {"quantity", 1},
                  {"unit_price", 50},
                  {"unit", "box"},
                  {"unit_factor", 12}}}},
               {"taxes", json::array()},
               {"discount_amount", 0},
               {"discount_type", "fixed"},
               {"subtotal", 59},
               {"tax", 0},
               {"total", 59},
               {"paid_amount", 59}});
  };
  const auto first = push(owner_, {sale("sale-1")})[0];
  ASSERT_EQ(first["status"], "applied") << first.dump();
  const auto number = first["record"]["invoice_number"].get<std::string>();
  EXPECT_EQ(number.rfind("SAL-", 0), 0u);
  EXPECT_EQ(first["record"]["status"], "paid");
  EXPECT_EQ(first["record"]["items"].size(), 2u);
  const auto second = push(owner_, {sale("sale-2")})[0];
  // Each sale gets its own number even with the same offline_reference.
  EXPECT_NE(second["record"]["invoice_number"], number);
  // Two sales of 14 units each: stock falls by 28.
  EXPECT_EQ(find_by(all_of(owner_, "product"), "sku", "6191000000011")["stock"].get<double>(), stock - 28);
  // The sale comes back as an invoice.
  EXPECT_FALSE(find_by(all_of(owner_, "invoice"), "uuid", "sale-1").is_null());
}

TEST_F(SyncTest, CreditSaleIsPaidDownByAClientPayment) {
  const auto client = find_by(all_of(owner_, "client"), "phone", "+218917890123");
  const auto sale = push(owner_, {op("pos_sale", "upsert", "credit-1",
                                     {{"client_uuid", client["uuid"]},
                                      {"pos_method", "credit"},
                                      {"payment_method", "credit"},
                                      {"sold_at", "2026-03-01T10:00:00.000Z"},
                                      {"items", {{{"name", "Service"}, {"quantity", 1}, {"unit_price", 30}}}},
                                      {"subtotal", 30},
                                      {"tax", 0},
                                      {"total", 30}})})[0];
  // A credit sale is stored as approved, not paid.
  ASSERT_EQ(sale["record"]["status"], "approved");
  const auto payment = push(owner_, {op("client_payment", "upsert", "pay-1",
                                        {{"client_uuid", client["uuid"]},
                                         {"amount", 20},
                                         {"method", "cash"},
                                         {"paid_at", "2026-03-02T10:00:00.000Z"}})})[0];
  ASSERT_EQ(payment["status"], "applied") << payment.dump();
  const auto invoice = find_by(all_of(owner_, "invoice"), "uuid", "credit-1");
  EXPECT_EQ(invoice["paid_amount"], 20.0);
  // 20 paid on a 30 invoice: paid_amount is 20 and the status partially_paid.
  EXPECT_EQ(invoice["status"], "partially_paid");
}

TEST_F(SyncTest, RefusalsCarryReasons) {
  auto cashier = sign_in(server(), kCashier, kCashierPassword);
  // The cashier may not create products: rejected with reason forbidden.
  const auto forbidden = push(cashier, {op("product", "upsert", "p-cashier", {{"name", "X"}, {"price", 1}})})[0];
  EXPECT_EQ(forbidden["status"], "rejected");
  EXPECT_EQ(forbidden["reason"], "forbidden");
  // A client without a name is invalid, and errors is keyed by field.
  const auto invalid = push(owner_, {op("client", "upsert", "c-noname", {{"phone", "1"}})})[0];
  EXPECT_EQ(invalid["reason"], "invalid");
  EXPECT_TRUE(invalid["errors"].contains("name"));
  // The uuid is first used by a note in the same batch, so the client with that uuid is refused as
  // uuid_taken.
  const auto taken = push(owner_, {op("note", "upsert", "c-once-taken", {{"body", "x"}}),
                                   op("client", "upsert", "c-once-taken", {{"name", "Y"}})})[1];
  EXPECT_EQ(taken["reason"], "uuid_taken");
  // The first operation opens and closes the shift at once; the second edits it after closing and
  // is refused as locked.
  const auto locked = push(owner_, {op("pos_shift", "upsert", "shift-1",
                                       {{"opened_at", "2026-03-01T08:00:00Z"},
                                        {"opening_cash", 100},
                                        {"closed_at", "2026-03-01T18:00:00Z"},
                                        {"counted_cash", 100}}),
                                    op("pos_shift", "upsert", "shift-1", {{"notes", "late edit"}})})[1];
  EXPECT_EQ(locked["reason"], "locked");
}

TEST_F(SyncTest, PullPagesThroughManyChangesInOrder) {
  // The start cursor is taken before the expenses are pushed, so paging counts only those.
  const auto start = pull(owner_, "expense", {}, 1000)["cursor"].get<std::string>();
  for (int batch = 0; batch < 6; ++batch) {
    json ops = json::array();
    // 6 batches of 200 give 1200 expenses.
    for (int i = 0; i < 200; ++i) {
      const auto n = std::to_string(batch * 200 + i);
      ops.push_back(
          op("expense", "upsert", "exp-" + n,
             {{"title", "Expense " + n}, {"category", "other"}, {"amount", 1.5}, {"expense_date", "2026-03-01"}}));
    }
    for (const auto& r : push(owner_, ops)) ASSERT_EQ(r["status"], "applied");
  }
  std::set<std::string> seen;
  std::vector<bool> more;
  std::string cursor = start;
  long long last_version = 0;
  for (;;) {
    // Asks for clients too, though none change, so a page with only expenses still works.
    const auto page = pull(owner_, "expense,client", cursor, 500);
    for (const auto& r : page["changes"]["expense"]) {
      seen.insert(r["uuid"].get<std::string>());
      const auto v = std::stoll(r["version"].get<std::string>());
      // Versions must rise strictly within and across pages.
      EXPECT_GT(v, last_version);  // change order
      last_version = v;
    }
    // The cursor moves on every page, so the loop cannot repeat a page forever.
    EXPECT_NE(page["cursor"], cursor);
    cursor = page["cursor"];
    more.push_back(page["has_more"]);
    if (!page["has_more"].get<bool>()) break;
  }
  EXPECT_EQ(seen.size(), 1200u);
  // Pages of 500 over 1200 changes: 500, 500 and 200, so has_more reads true, true, false.
  EXPECT_EQ(more, (std::vector<bool>{true, true, false}));
  // Pulling from the last cursor gives an empty changes object and no more pages.
  const auto empty = pull(owner_, "expense", cursor);
  EXPECT_EQ(empty["changes"], json::object());
  EXPECT_EQ(empty["has_more"], false);
  // Push-only entities are never pulled.
  EXPECT_EQ(pull(owner_, "pos_sale,stock_adjustment")["changes"], json::object());
  // A cursor the server can't read is a 400, not an empty page.
  EXPECT_EQ(owner_.api("GET", "/sync/pull?cursor=not-a-cursor").status, 400);
}

// A NUL would cut the identifier short in PostgreSQL's text, landing on another record.
TEST_F(SyncTest, IdentifiersWithANulCharacterAreRefused) {
  ASSERT_EQ(push(owner_, {op("note", "upsert", "nul-note", {{"body", "original"}})})[0]["status"], "applied");
  // The length argument keeps the NUL and the x inside the string; without it the uuid would stop
  // at nul-note.
  const std::string cut("nul-note\0x", 10);
  auto bad_uuid = op("note", "upsert", cut, {{"body", "overwritten"}});
  bad_uuid["op_id"] = "op-nul-uuid";
  auto bad_op_id = op("note", "upsert", "nul-note-2", {{"body", "other"}});
  // Same for the op_id: 8 bytes with a NUL in the middle.
  bad_op_id["op_id"] = std::string("op-nul\0x", 8);
  const auto results = push(owner_, {bad_uuid, bad_op_id});
  for (const auto& r : results) {
    EXPECT_EQ(r["status"], "rejected") << r.dump();
    EXPECT_EQ(r["reason"], "invalid") << r.dump();
  }
  // The note the cut uuid would have landed on keeps its body.
  EXPECT_EQ(find_by(all_of(owner_, "note"), "uuid", "nul-note")["body"], "original");
  // Nothing was stored for the operation with the bad op_id.
  EXPECT_TRUE(find_by(all_of(owner_, "note"), "uuid", "nul-note-2").is_null());
}

TEST_F(SyncTest, OversizedPushIsRefusedWith413) {
  // 9 MiB in one field, so the request body is at least that large.
  const std::string big(9 * 1024 * 1024, 'x');
  const auto reply =
      owner_.api("POST", "/sync/push", {{"operations", json::array({op("note", "upsert", "n-big", {{"body", big}})})}});
  EXPECT_EQ(reply.status, 413);
  // The refusal still carries a readable message.
  EXPECT_FALSE(reply.json_body().value("message", "").empty());
}

// A code outside the business's list would count at rate 1 and open a currency of its own.
TEST_F(SyncTest, ACurrencyOutsideTheBusinesssListIsRefusedWhereverMoneyIsRecorded) {
  const auto client = find_by(all_of(owner_, "client"), "phone", "+218922345678")["uuid"];
  // The payable exists first so the payable_payment below has one to point at.
  ASSERT_EQ(push(owner_, {op("payable", "upsert", "cur-payable",
                             {{"creditor_name", "Mill"}, {"total_amount", 500}})})[0]["status"],
            "applied");
  // One line shared by the sale, invoice and quotation.
  const json line = {{"name", "Flour"}, {"quantity", 1}, {"unit_price", 10}};
  // Each row pairs an entity with data that is accepted once a valid currency is added.
  const struct {
    const char* entity;
    json data;
  } records[] = {
      {"pos_sale",
       {{"pos_method", "wallet"},
        {"client_uuid", client},
        {"sold_at", "2026-03-01T09:00:00.000Z"},
        {"items", {line}},
        {"subtotal", 10},
        {"tax", 0},
        {"total", 10}}},
      {"invoice", {{"client_uuid", client}, {"due_date", "2026-12-31"}, {"items", {line}}, {"subtotal", 10}}},
      {"quotation", {{"client_uuid", client}, {"items", {line}}}},
      {"client_payment",
       {{"client_uuid", client}, {"amount", 1}, {"method", "cash"}, {"paid_at", "2026-03-02T10:00:00Z"}}},
      {"payable", {{"creditor_name", "Mill"}, {"total_amount", 10}}},
      {"payable_payment",
       {{"payable_uuid", "cur-payable"}, {"amount", 1}, {"method", "cash"}, {"paid_at", "2026-03-02T10:00:00Z"}}},
      {"treasury_movement", {{"kind", "deposit"}, {"occurred_on", "2026-03-02"}, {"amount", 5}}},
      {"expense", {{"title", "Fuel"}, {"category", "other"}, {"expense_date", "2026-03-02"}, {"amount", 5}}},
  };
  const double wallet = find_by(all_of(owner_, "client"), "phone", "+218922345678")["wallet_balance"];
  int n = 0;
  for (const auto& r : records) {
    // Unknown, lowercase, padded on either side and not a string: none is trimmed or case-folded
    // into a valid code.
    for (const json& code : {json("XYZ"), json("usd"), json(" LYD"), json("LYD "), json(7)}) {
      auto data = r.data;
      data["currency_code"] = code;
      auto refused = push(owner_, {op(r.entity, "upsert", "cur-" + std::to_string(++n), data)})[0];
      EXPECT_EQ(refused["status"], "rejected") << r.entity << " " << code;
      EXPECT_EQ(refused["reason"], "invalid") << r.entity << " " << code;
      // The message text is checked only for the unknown code.
      if (code == "XYZ") {
        EXPECT_EQ(refused["message"], "The currency \"XYZ\" is not one of this business's currencies.") << r.entity;
      }
    }
    // After the refusals the same data with LYD is applied, showing only the currency was at
    // fault.
    auto data = r.data;
    data["currency_code"] = "LYD";
    EXPECT_EQ(push(owner_, {op(r.entity, "upsert", "cur-" + std::to_string(++n), data)})[0]["status"], "applied")
        << r.entity;
  }
  // Only the LYD sale took from the wallet.
  EXPECT_EQ(find_by(all_of(owner_, "client"), "phone", "+218922345678")["wallet_balance"].get<double>(), wallet - 10);
}

TEST_F(SyncTest, AShiftIsChangedOnlyByTheAccountThatOpenedItOrTheOwner) {
  auto cashier = sign_in(server(), kCashier, kCashierPassword);
  // Opens a shift for the given account with 50 in the drawer and returns only the status.
  const auto open = [](const HttpClient& as, const std::string& uuid) {
    return push(as,
                {op("pos_shift", "upsert", uuid, {{"opened_at", device_time()}, {"opening_cash", 50}})})[0]["status"];
  };
  ASSERT_EQ(open(owner_, "own-shift-owner"), "applied");
  ASSERT_EQ(open(cashier, "own-shift-cashier"), "applied");
  const json close = {{"closed_at", device_time()}, {"counted_cash", 50}};
  const struct {
    const HttpClient* as;
    const char* shift;
    json data;
    const char* status;
    const char* reason;
  } steps[] = {
      {&cashier, "own-shift-owner", {{"notes", "mine now"}, {"opened_by", 2}}, "rejected", "forbidden"},
      {&cashier, "own-shift-owner", close, "rejected", "forbidden"},
      {&owner_, "own-shift-cashier", {{"notes", "checked by the owner"}}, "applied", ""},
      {&cashier, "own-shift-cashier", {{"notes", "counted twice"}}, "applied", ""},
      {&cashier, "own-shift-cashier", close, "applied", ""},
      {&cashier, "own-shift-cashier", {{"notes", "later"}}, "rejected", "locked"},
      {&owner_, "own-shift-cashier", {{"notes", "later"}}, "rejected", "locked"},
      {&owner_, "own-shift-owner", close, "applied", ""},
  };
  for (const auto& step : steps) {
    auto r = push(*step.as, {op("pos_shift", "upsert", step.shift, step.data)})[0];
    EXPECT_EQ(r["status"], step.status) << step.shift << " " << step.data;
    // value("reason", "") reads an absent reason as empty, matching the empty reason expected of
    // applied steps.
    EXPECT_EQ(r.value("reason", ""), step.reason) << step.shift << " " << step.data;
  }
  const auto shifts = all_of(owner_, "pos_shift");
  // The owner's shift has no notes, since the cashier's edit was refused and the close sent none.
  EXPECT_EQ(find_by(shifts, "uuid", "own-shift-owner")["notes"], nullptr);
  // The cashier's last accepted note stays; the later edits were refused as locked.
  EXPECT_EQ(find_by(shifts, "uuid", "own-shift-cashier")["notes"], "counted twice");
}

// The till never charges what the server refuses; the server holds the same line.
TEST_F(SyncTest, VatAbove100PercentAndPointsWithoutLoyaltyAreRefused) {
  const auto sale = [](double tax_rate, double tax, double total) {
    return json{{"pos_method", "cash"},
                {"sold_at", "2026-03-01T09:00:00.000Z"},
                {"items", {{{"name", "Soap"}, {"quantity", 1}, {"unit_price", 10}}}},
                {"taxes", {{{"name", "VAT"}, {"type", "percentage"}, {"value", tax_rate}}}},
                {"subtotal", 10},
                {"tax", tax},
                {"total", total}};
  };
  // 150 % of 10 is 15 tax, 25 total; the rate itself is refused.
  auto high = push(owner_, {op("pos_sale", "upsert", "vat-150", sale(150, 15, 25))})[0];
  EXPECT_EQ(high["reason"], "invalid");
  EXPECT_EQ(high["errors"]["taxes"][0], "The VAT rate cannot be above 100 %.");
  // Exactly 100 % is still accepted.
  EXPECT_EQ(push(owner_, {op("pos_sale", "upsert", "vat-100", sale(100, 10, 20))})[0]["status"], "applied");

  // The café keeps no loyalty programme.
  const auto cafe = [&](const json& ops) {
    return owner_
        .api("POST", "/sync/push", {{"device_time", device_time()}, {"operations", ops}}, {{"X-Company-Id", "2"}})
        .json_body()["results"];
  };
  ASSERT_EQ(cafe(json::array({op("client", "upsert", "cafe-regular", {{"name", "Regular"}})}))[0]["status"], "applied");
  auto points = sale(0, 0, 10);
  points["client_uuid"] = "cafe-regular";
  points["redeem_points"] = 10;
  // 10 points redeemed against the total of 10 leaves 9 to pay.
  points["total"] = 9;
  auto refused = cafe(json::array({op("pos_sale", "upsert", "cafe-points", points)}))[0];
  EXPECT_EQ(refused["status"], "rejected");
  EXPECT_EQ(refused["message"], "This business does not take loyalty points.");
}

// A device clock a day behind would put its sales and shifts on yesterday.
TEST_F(SyncTest, ADeviceClockOffByMoreThanFiveMinutesGivesWayToTheServers) {
  // A null time sends no device_time and sells at the real current time; any other value is sent
  // as device_time, and a string is also used as sold_at.
  const auto at = [&](const json& time, const std::string& tag) {
    const auto sold_at = time.is_string() ? time.get<std::string>() : device_time();
    json body = {{"operations",
                  {op("pos_sale", "upsert", "clock-sale-" + tag,
                      {{"pos_method", "cash"},
                       {"sold_at", sold_at},
                       {"invoice_date", sold_at.substr(0, 10)},
                       {"items", {{{"name", "Tea"}, {"quantity", 1}, {"unit_price", 2}}}},
                       {"subtotal", 2},
                       {"tax", 0},
                       {"total", 2}}),
                   op("pos_shift", "upsert", "clock-shift-" + tag, {{"opened_at", sold_at}, {"opening_cash", 0}})}}};
    if (!time.is_null()) body["device_time"] = time;
    const auto reply = owner_.api("POST", "/sync/push", body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json_body();
  };
  // The server's date today, to compare the corrected dates with.
  const auto today = device_time().substr(0, 10);

  const auto behind = device_time(-86'400);
  auto wrong = at(behind, "behind");
  EXPECT_EQ(wrong["clock"]["wrong"], true);
  // A day behind: the skew is about -86 400 s, allowing 60 s for the round trip.
  EXPECT_NEAR(wrong["clock"]["skew_seconds"].get<double>(), -86'400, 60);
  auto sale = wrong["results"][0]["record"];
  // The sale's dates are moved to the server's today, and the time the device sent is kept in
  // client_time.
  EXPECT_EQ(sale["invoice_date"], today);
  EXPECT_EQ(sale["sold_at"].get<std::string>().substr(0, 10), today);
  EXPECT_EQ(sale["client_time"], behind);
  auto shift = wrong["results"][1]["record"];
  EXPECT_EQ(shift["opened_at"].get<std::string>().substr(0, 10), today);
  EXPECT_EQ(shift["client_opened_time"], behind);
  // Closed 400 s after it opened, by the same wrong clock.
  const auto closing = device_time(-86'000);
  auto closed = owner_
                    .api("POST", "/sync/push",
                         {{"device_time", closing},
                          {"operations",
                           {op("pos_shift", "upsert", "clock-shift-behind",
                               {{"opened_at", behind}, {"closed_at", closing}, {"counted_cash", 0}})}}})
                    .json_body()["results"][0]["record"];
  EXPECT_EQ(closed["closed_at"].get<std::string>().substr(0, 10), today);
  EXPECT_EQ(closed["client_closed_time"], closing);
  // The opening time corrected at opening is not moved again by the close.
  EXPECT_EQ(closed["opened_at"], shift["opened_at"]);  // set when it opened

  // 240 s is four minutes, under the five-minute limit, so the time is kept as sent and no
  // client_time is added.
  const auto nearly = device_time(-240);
  auto right = at(nearly, "nearly");
  EXPECT_EQ(right["clock"]["wrong"], false);
  EXPECT_EQ(right["results"][0]["record"]["sold_at"], nearly);
  EXPECT_FALSE(right["results"][0]["record"].contains("client_time"));

  for (const json& unknown : {json(nullptr), json("yesterday"), json(12)}) {
    // The tag differs per value: unknown-00, unknown-10 and unknown-01.
    auto reply = at(unknown, "unknown-" + std::to_string(unknown.is_string()) + std::to_string(unknown.is_number()));
    // A missing, unreadable or numeric device time gives no skew and is not called wrong, but the
    // server still reports its time.
    EXPECT_EQ(reply["clock"]["skew_seconds"], nullptr) << unknown;
    EXPECT_EQ(reply["clock"]["wrong"], false) << unknown;
    EXPECT_TRUE(reply["clock"]["server_time"].is_string());
  }
}

TEST(SyncEpochTest, ADeviceOnAnOlderDataEpochIsSignedOut) {
  ServerProcess server;
  auto client = sign_in(server, kOwner, kOwnerPassword);
  // Epoch 1 is accepted before the bump.
  EXPECT_EQ(client.api("GET", "/sync/pull", nullptr, {{"X-Data-Epoch", "1"}}).status, 200);
  EXPECT_EQ(server.admin({"bump-epoch", "--company", "1"})["data_epoch"], 2);
  const auto reply = client.api("POST", "/sync/push", {{"operations", json::array()}}, {{"X-Data-Epoch", "1"}});
  // After the bump to 2, a request still sending epoch 1 is refused with DATA_EPOCH_CHANGED.
  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(reply.json_body()["error_code"], "DATA_EPOCH_CHANGED");
  auto again = sign_in(server, kOwner, kOwnerPassword);
  // Signing in again gives the device the new epoch.
  EXPECT_EQ(again.api("GET", "/me").json_body()["user"]["tenant"]["data_epoch"], 2);
  EXPECT_EQ(server.stop(), 0);  // SIGTERM is a clean stop
}

}  // namespace
