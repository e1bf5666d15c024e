// Push rules against a real SQLite store: money and stock effects, refusals and their rollback.
#include <gtest/gtest.h>

#include "sync/push.hpp"
#include "tests/support/temp_store.hpp"

using namespace tovik;
using nlohmann::json;

namespace {

// Each test gets a fresh temporary store and an owner actor with payables and treasury rights. The
// owner's tenant uses LYD as base with USD at 4.85, and loyalty earns at 0.1. The helpers build
// upserts with rising op ids, push them as one batch and read records back in pull format.
class PushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_.payables = true;
    owner_.treasury = true;
    // owner_ is read again at every push, so tests that edit owner_.tenant change the rules for
    // the operations that follow.
    owner_.tenant = {{"currency", "LYD"},
                     {"currencies",
                      json::array({{{"code", "LYD"}, {"rate", 1}, {"base", true}}, {{"code", "USD"}, {"rate", 4.85}}})},
                     {"loyalty", {{"enabled", true}, {"earn_rate", 0.1}}}};
  }

  // All ops go in one call, and the results array follows their order; without an explicit actor
  // the owner is used.
  json push(std::vector<json> ops, const sync::Actor* actor = nullptr) {
    return sync::push_operations(*store_.db, store_.company, actor ? *actor : owner_, json(ops));
  }
  json upsert(const std::string& entity, const std::string& uuid, json data, json base = nullptr) {
    // Op ids run "op-1", "op-2" and so on within a test. A null base means the device knows no
    // version.
    return {{"op_id", "op-" + std::to_string(++ops_)},
            {"entity", entity},
            {"action", "upsert"},
            {"uuid", uuid},
            {"base_version", base},
            {"data", std::move(data)}};
  }
  json one(const std::string& entity, const std::string& uuid, json data, json base = nullptr) {
    // Pushes a single upsert and returns its one result.
    return push({upsert(entity, uuid, std::move(data), std::move(base))})[0];
  }
  // Returns null JSON when the record has no live row: never created, refused or deleted.
  json record(const std::string& kind, const std::string& uuid) {
    json out;
    store_.db->write([&](store::Tx& tx) {
      sync::Records records(tx, store_.company);
      if (auto r = records.live(kind, uuid)) out = sync::pull_format(*r);
    });
    return out;
  }
  // Sets server-owned fields directly, as the platform's own screens would.
  void server_edit(const std::string& kind, const std::string& uuid, const json& changes) {
    // The live record is dereferenced unchecked, so it must exist; the changes replace its
    // top-level keys one by one.
    store_.db->write([&](store::Tx& tx) {
      sync::Records records(tx, store_.company);
      auto r = records.live(kind, uuid);
      r->data.update(changes);
      records.put(kind, uuid, r->data);
    });
  }
  // The single line's price equals the total and tax is 0. The date supplies both invoice_date and
  // sold_at at 10:00 UTC.
  json credit_sale(const std::string& uuid, const std::string& client, double total, const std::string& date) {
    return upsert("pos_sale", uuid,
                  {{"client_uuid", client},
                   {"pos_method", "credit"},
                   {"sold_at", date + "T10:00:00Z"},
                   {"invoice_date", date},
                   {"items", {{{"name", "Goods"}, {"quantity", 1}, {"unit_price", total}}}},
                   {"subtotal", total},
                   {"tax", 0},
                   {"total", total}});
  }

  tovik::testing::TempStore store_;
  sync::Actor owner_;
  // Shared with the test-local delete builder so all op ids in a test stay distinct.
  int ops_ = 0;
};

TEST_F(PushTest, ClientPaymentPaysOldestOpenInvoicesOfItsCurrencyFirst) {
  ASSERT_EQ(one("client", "c1", {{"name", "Buyer"}})["status"], "applied");
  // s-new is pushed first but dated later; allocation follows invoice date, so the older 30 is
  // paid before the newer 20.
  const auto sales = push({credit_sale("s-new", "c1", 20, "2026-03-02"), credit_sale("s-old", "c1", 30, "2026-03-01")});
  for (const auto& s : sales) ASSERT_EQ(s["status"], "applied") << s.dump();

  // A USD payment finds no USD invoice, so all of its 10 stays unallocated.
  const auto usd = one("client_payment", "p-usd",
                       {{"client_uuid", "c1"},
                        {"currency_code", "USD"},
                        {"amount", 10},
                        {"method", "cash"},
                        {"paid_at", "2026-03-03T10:00:00Z"}});
  EXPECT_EQ(usd["record"]["unallocated"], 10.0);
  // 40 in base currency: 30 clears s-old and the remaining 10 goes to s-new's 20, leaving it
  // partially paid.
  const auto paid =
      one("client_payment", "p-1",
          {{"client_uuid", "c1"}, {"amount", 40}, {"method", "cash"}, {"paid_at", "2026-03-03T10:00:00Z"}});
  ASSERT_EQ(paid["status"], "applied");
  EXPECT_EQ(record("invoice", "s-old")["status"], "paid");
  EXPECT_EQ(record("invoice", "s-new")["status"], "partially_paid");
  EXPECT_EQ(record("invoice", "s-new")["paid_amount"], 10.0);

  // A wallet payment needs the balance; refused, it changes nothing.
  const auto wallet =
      one("client_payment", "p-2",
          {{"client_uuid", "c1"}, {"amount", 5}, {"method", "wallet"}, {"paid_at", "2026-03-03T11:00:00Z"}});
  // Nothing has been put in this client's wallet, so a 5 wallet payment fails the balance check.
  EXPECT_EQ(wallet["status"], "rejected");
  EXPECT_EQ(wallet["reason"], "invalid");
  EXPECT_EQ(record("invoice", "s-new")["paid_amount"], 10.0);
  EXPECT_TRUE(record("client_payment", "p-2").is_null());
}

TEST_F(PushTest, ARefusedOperationRollsBackOnlyItsOwnEffects) {
  one("product", "p1", {{"name", "Tea"}, {"price", 2}, {"stock", 10}});
  one("client", "c1", {{"name", "Buyer"}});
  // Three ops in one batch: a +5 stock delivery, a wallet sale the client cannot afford, then a
  // note after the refusal.
  const auto results = push({
      upsert("stock_adjustment", "adj-1", {{"product_uuid", "p1"}, {"delta", 5}, {"reason", "delivery"}}),
      upsert("pos_sale", "s-wallet",
             {{"client_uuid", "c1"},
              {"pos_method", "wallet"},
              {"sold_at", "2026-03-01T10:00:00Z"},
              {"items", {{{"product_uuid", "p1"}, {"name", "Tea"}, {"quantity", 3}, {"unit_price", 2}}}},
              {"subtotal", 6},
              {"total", 6}}),
      upsert("note", "n1", {{"body", "after the refusal"}}),
  });
  EXPECT_EQ(results[0]["status"], "applied");
  EXPECT_EQ(results[1]["status"], "rejected");
  EXPECT_EQ(results[1]["message"], "Not enough wallet balance");
  // The op after the refused sale is still applied.
  EXPECT_EQ(results[2]["status"], "applied");
  // 10 + 5 = 15: the delivery is kept, and the refused sale's 3 units were not taken.
  EXPECT_EQ(record("product", "p1")["stock"], 15.0);

  // With a balance the same sale goes through, takes stock, debits the wallet and earns points.
  server_edit("client", "c1", {{"wallet_balance", 50.0}});
  const auto sale =
      push({upsert("pos_sale", "s-wallet-2",
                   {{"client_uuid", "c1"},
                    {"pos_method", "wallet"},
                    {"sold_at", "2026-03-01T10:00:00Z"},
                    {"items", {{{"product_uuid", "p1"}, {"name", "Tea"}, {"quantity", 3}, {"unit_price", 2}}}},
                    {"subtotal", 6},
                    {"total", 6}})})[0];
  ASSERT_EQ(sale["status"], "applied") << sale.dump();
  // 15 − 3 = 12 pieces, and the wallet falls from 50 to 50 − 6 = 44.
  EXPECT_EQ(record("product", "p1")["stock"], 12.0);
  EXPECT_EQ(record("client", "c1")["wallet_balance"], 44.0);
  EXPECT_EQ(record("client", "c1")["loyalty_points"], 0);  // floor(6 × 0.1)
}

TEST_F(PushTest, TheServerRecomputesSaleFiguresAndNeverCreditsAWallet) {
  // Stock of 1000 and a wallet of 100 cover every applied case; the applied totals add up to
  // 55.67.
  one("product", "p1", {{"name", "Tea"}, {"price", 2.5}, {"stock", 1000}});
  one("client", "c1", {{"name", "Buyer"}});
  server_edit("client", "c1", {{"wallet_balance", 100.0}, {"loyalty_points", 50}});
  auto line = [](double quantity, double price) {
    return json{{"product_uuid", "p1"}, {"name", "Tea"}, {"quantity", quantity}, {"unit_price", price}};
  };
  // A line sold in a unit of factor pieces, so stock moves quantity × factor.
  auto box = [&](double quantity, double price, double factor) {
    auto l = line(quantity, price);
    l["unit"] = "box";
    l["unit_factor"] = factor;
    return l;
  };
  const json vat5 = json::array({{{"name", "VAT"}, {"type", "percentage"}, {"value", 5}}});
  // pieces_taken and wallet_taken are the expected falls in stock and wallet; for an applied sale,
  // wallet_taken is also the server's total.
  struct Case {
    const char* name;
    json items;
    json extra;  // discount, taxes, points and the till's figures
    const char* verdict;
    double pieces_taken;
    double wallet_taken;
  };
  // First case: 3 × 2.5 = 7.50, 10% off gives 6.75, 5% VAT is 0.3375 and rounds to 0.34, and the
  // total is 7.09. Points case: 4 × 2.5 = 10 minus 20 × 0.10 = 8, and VAT of 0.40 gives 8.40. Half
  // cents round up: 10.005 gives 10.01 and 2 × 0.335 gives 0.67. A refused case must move neither
  // stock nor wallet.
  const std::vector<Case> cases = {
      {"10% off then 5% VAT",
       {line(3, 2.5)},
       {{"discount_amount", 10},
        {"discount_type", "percentage"},
        {"taxes", vat5},
        {"subtotal", 7.5},
        {"tax", 0.34},
        {"total", 7.09}},
       "applied",
       3,
       7.09},
      {"a half cent rounds up as the till rounds it",
       {line(1, 10.005)},
       {{"subtotal", 10.01}, {"total", 10.01}},
       "applied",
       1,
       10.01},
      {"two at 0.335", {line(2, 0.335)}, {{"subtotal", 0.67}, {"total", 0.67}}, "applied", 2, 0.67},
      {"150% off is all off",
       {line(2, 2.5)},
       {{"discount_amount", 150}, {"discount_type", "percentage"}, {"total", 0}},
       "applied",
       2,
       0},
      {"20 points at 0.10 off before VAT",
       {line(4, 2.5)},
       {{"redeem_points", 20}, {"taxes", vat5}, {"subtotal", 10}, {"tax", 0.4}, {"total", 8.4}},
       "applied",
       4,
       8.4},
      {"box of 12 moves 12 pieces", {box(1, 27, 12)}, {{"subtotal", 27}, {"total", 27}}, "applied", 12, 27},
      {"total without its figures is the server's", {line(1, 2.5)}, json::object(), "applied", 1, 2.5},
      {"total one cent off", {line(3, 2.5)}, {{"subtotal", 7.5}, {"total", 7.49}}, "invalid", 0, 0},
      {"discount the figures do not show",
       {line(3, 2.5)},
       {{"discount_amount", 5}, {"subtotal", 7.5}, {"total", 7.5}},
       "invalid",
       0,
       0},
      {"negative total", {line(1, 2.5)}, {{"discount_amount", 1002.5}, {"total", -1000}}, "invalid", 0, 0},
      {"negative price", {line(1, -1000)}, {{"subtotal", -1000}, {"total", -1000}}, "invalid", 0, 0},
      {"negative quantity", {line(-400, 2.5)}, {{"subtotal", -1000}, {"total", -1000}}, "invalid", 0, 0},
      {"absurd quantity", {line(1e9, 0)}, {{"subtotal", 0}, {"total", 0}}, "invalid", 0, 0},
      {"absurd price", {line(1, 1e12)}, {{"subtotal", 1e12}, {"total", 1e12}}, "invalid", 0, 0},
      {"box of no pieces", {box(1, 27, 0)}, {{"subtotal", 27}, {"total", 27}}, "invalid", 0, 0},
      {"negative points", {line(1, 2.5)}, {{"redeem_points", -100}, {"total", 2.5}}, "invalid", 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Snapshots taken before each sale, so each case measures only its own effect even though all
    // cases share one product and client.
    const double stock = record("product", "p1")["stock"];
    const double wallet = record("client", "c1")["wallet_balance"];
    json data = {
        {"client_uuid", "c1"}, {"pos_method", "wallet"}, {"sold_at", "2026-03-01T10:00:00Z"}, {"items", c.items}};
    data.update(c.extra);
    // Uuids s1, s2 and so on keep every case a new sale rather than an edit of an earlier one.
    const auto r = one("pos_sale", "s" + std::to_string(++n), data);
    // For a refusal the reason is compared; a missing reason becomes an empty string and fails the
    // check.
    const auto got = r["status"] == "applied" ? std::string("applied") : r.value("reason", std::string());
    EXPECT_EQ(got, c.verdict) << c.name << ": " << r.dump();
    EXPECT_NEAR(stock - record("product", "p1")["stock"].get<double>(), c.pieces_taken, 1e-9) << c.name;
    EXPECT_NEAR(wallet - record("client", "c1")["wallet_balance"].get<double>(), c.wallet_taken, 1e-9) << c.name;
    if (got == "applied") {
      EXPECT_NEAR(r["record"]["total"].get<double>(), c.wallet_taken, 1e-9) << c.name;
    }
  }
}

TEST_F(PushTest, PointsAreRedeemedOnlyWithinTheLoyaltyRules) {
  one("client", "c1", {{"name", "Buyer"}});
  // 500 points, more than any case asks for, so only the loyalty rules can refuse.
  server_edit("client", "c1", {{"loyalty_points", 500}});
  // A net of 10.00 after 2.00 off; 10 % of it is 1.00, ten points at 0.10.
  auto sale = [&](const std::string& uuid, int points) {
    return one("pos_sale", uuid,
               {{"client_uuid", "c1"},
                {"pos_method", "cash"},
                {"sold_at", "2026-03-01T10:00:00Z"},
                {"items", {{{"name", "Tea"}, {"quantity", 4}, {"unit_price", 3}}}},
                {"discount_amount", 2},
                {"redeem_points", points}});
  };
  const auto verdict = [](const json& r) {
    return r["status"] == "applied" ? std::string("applied") : r.value("message", std::string());
  };
  // Loyalty turned off on the tenant applies from the next push.
  owner_.tenant["loyalty"] = {{"enabled", false}};
  EXPECT_EQ(verdict(sale("off", 5)), "This business does not take loyalty points.");
  // A point is worth 0.10 and at most 10% of the net may be redeemed. So 4 points is under the
  // minimum of 5, 11 points is 1.10 and over the 1.00 cap, and 10 points is exactly 1.00.
  owner_.tenant["loyalty"] = {{"enabled", true}, {"point_value", 0.1}, {"max_redeem_percent", 10}, {"min_redeem", 5}};
  EXPECT_EQ(verdict(sale("few", 4)), "Too few points to redeem.");
  EXPECT_EQ(verdict(sale("many", 11)), "More points than this sale allows.");
  // The refused sales took no points, so only these 10 leave the 500.
  const auto kept = sale("cap", 10);
  EXPECT_EQ(verdict(kept), "applied");
  // 12 − 2 discount − 1.00 of points = 9.
  EXPECT_DOUBLE_EQ(kept["record"]["total"].get<double>(), 9);
  EXPECT_EQ(record("client", "c1")["loyalty_points"], 490);  // loyalty earns nothing here: no earn rate
}

TEST_F(PushTest, AForeignCurrencyWalletSaleTakesItsValueInBaseUnits) {
  // Neither currency carries a base flag here.
  owner_.tenant["currencies"] = json::array({{{"code", "LYD"}, {"rate", 1}}, {{"code", "USD"}, {"rate", 4.85}}});
  one("client", "c1", {{"name", "Buyer"}});
  server_edit("client", "c1", {{"wallet_balance", 30.0}});
  auto sale = [&](const std::string& uuid, double price) {
    return one("pos_sale", uuid,
               {{"client_uuid", "c1"},
                {"pos_method", "wallet"},
                {"currency_code", "USD"},
                {"sold_at", "2026-03-01T10:00:00Z"},
                {"items", {{{"name", "Gift"}, {"quantity", 1}, {"unit_price", price}}}},
                {"total", price}});
  };
  EXPECT_EQ(sale("s-big", 10)["message"], "Not enough wallet balance");  // 48.50 in base
  // 2 USD × 4.85 = 9.70 in base, and 30 − 9.70 = 20.30.
  ASSERT_EQ(sale("s-small", 2)["status"], "applied");
  EXPECT_EQ(record("client", "c1")["wallet_balance"], 20.3);
  // Points are earned on the base worth too: 4 × 4.85 = 19.40 earns 1 at 0.1 a dinar, not 0.
  ASSERT_EQ(sale("s-points", 4)["status"], "applied");
  // s-small's 9.70 earns floor(0.97) = 0, so this single point comes from s-points.
  EXPECT_EQ(record("client", "c1")["loyalty_points"], 1);
}

TEST_F(PushTest, FallingToTheStockAlertNotifiesTheOwnersOnce) {
  // Adds a user as a company member so there is someone to receive the notice.
  store_.db->write([&](store::Tx& tx) {
    admin::add_member(tx, admin::create_user(tx, {"boss@test", "boss-pass-1", "Boss", "", false}, true), store_.company,
                      {});
  });
  one("product", "p1", {{"name", "Tea"}, {"price", 2}, {"stock", 10}, {"stock_alert", 8}});
  // Cash sale of p1 with no client; returns only the status.
  auto sell = [&](const std::string& uuid, int quantity) {
    return one("pos_sale", uuid,
               {{"pos_method", "cash"},
                {"sold_at", "2026-03-01T10:00:00Z"},
                {"items", {{{"product_uuid", "p1"}, {"name", "Tea"}, {"quantity", quantity}, {"unit_price", 2}}}},
                {"subtotal", 2 * quantity},
                {"total", 2 * quantity}})["status"];
  };
  auto notices = [&] {
    json titles = json::array();
    store_.db->read([&](store::Tx& tx) {
      for (const auto& r : tx.query("SELECT title, message FROM notifications ORDER BY id"))
        titles.push_back(r.text("title") + " / " + r.text("message"));
    });
    return titles;
  };
  EXPECT_EQ(sell("s1", 1), "applied");
  // 10 − 1 = 9 is still above the alert level of 8, so no notice is sent yet.
  EXPECT_EQ(notices().size(), 0u);
  EXPECT_EQ(sell("s2", 2), "applied");
  // s2 drops stock from 9 to 7, crossing the alert; s3 takes it to 5 while already below, which
  // adds no second notice.
  EXPECT_EQ(sell("s3", 2), "applied");
  // The one notice gives the stock at the crossing, 7, not the current 5.
  EXPECT_EQ(notices(), json::array({"Low stock: Tea / 7 left"}));
}

TEST_F(PushTest, InvoicesAreNumberedTakeStockAndLockOnceReviewed) {
  one("product", "p1", {{"name", "Rice"}, {"price", 30}, {"stock", 20}});
  one("client", "c1", {{"name", "Buyer"}});
  // The device sends its own invoice_number and status; the server replaces both.
  json inv = {{"client_uuid", "c1"},
              {"due_date", "2026-03-15"},
              {"offline_reference", "OFF-AAAA-00001"},
              {"items", {{{"product_uuid", "p1"}, {"name", "Rice"}, {"quantity", 4}, {"unit_price", 30}}}},
              {"subtotal", 120},
              {"total", 120},
              {"invoice_number", "FAKE-1"},
              {"status", "paid"}};
  const auto created = one("invoice", "i1", inv);
  ASSERT_EQ(created["status"], "applied") << created.dump();
  // The number comes from the server's sequence, and the status starts at pending_review despite
  // the "paid" that was sent.
  EXPECT_EQ(created["record"]["invoice_number"], "INV-000001");
  EXPECT_EQ(created["record"]["status"], "pending_review");
  // 20 − 4 = 16 as soon as the invoice is created.
  EXPECT_EQ(record("product", "p1")["stock"], 16.0);
  // Quotations have their own series, which also starts at 1.
  EXPECT_EQ(one("quotation", "q1", {{"client_uuid", "c1"}, {"items", inv["items"]}})["record"]["quotation_number"],
            "QUO-000001");

  inv["items"][0]["quantity"] = 1;
  inv["subtotal"] = 30;
  // The edit is based on the version the create returned; the invoice keeps its number.
  const auto edited = one("invoice", "i1", inv, created["record"]["version"]);
  ASSERT_EQ(edited["status"], "applied");
  EXPECT_EQ(edited["record"]["invoice_number"], "INV-000001");
  // Stock returns the old 4 and takes the new 1: 16 + 4 − 1 = 19.
  EXPECT_EQ(record("product", "p1")["stock"], 19.0);

  // The items are now worth 1 × 30, so a subtotal of 999 is refused with an error keyed on that
  // field.
  const auto wrong_total = one(
      "invoice", "i2", {{"client_uuid", "c1"}, {"due_date", "2026-03-15"}, {"items", inv["items"]}, {"subtotal", 999}});
  EXPECT_TRUE(wrong_total["errors"].contains("subtotal"));

  // Once its status is approved, both edits and deletes come back locked, and the reply carries
  // the stored record.
  server_edit("invoice", "i1", {{"status", "approved"}});
  const auto locked = one("invoice", "i1", inv, record("invoice", "i1")["version"]);
  EXPECT_EQ(locked["reason"], "locked");
  EXPECT_EQ(locked["record"]["status"], "approved");
  const auto del = push({{{"op_id", "del-i1"}, {"entity", "invoice"}, {"action", "delete"}, {"uuid", "i1"}}})[0];
  EXPECT_EQ(del["reason"], "locked");
}

TEST_F(PushTest, PayablePaymentsMoveTheirPayable) {
  // The device's paid_amount of 99 is ignored; a new payable starts with nothing paid.
  ASSERT_EQ(one("payable", "pay1",
                {{"creditor_name", "Supplier"}, {"total_amount", 100}, {"paid_amount", 99}})["record"]["paid_amount"],
            0.0);
  auto pay = [&](const std::string& uuid, double amount) {
    return one("payable_payment", uuid,
               {{"payable_uuid", "pay1"}, {"amount", amount}, {"method", "cash"}, {"paid_at", "2026-03-01T10:00:00Z"}});
  };
  // 60 of 100 paid gives partial.
  EXPECT_EQ(pay("pp1", 60)["status"], "applied");
  EXPECT_EQ(record("payable", "pay1")["status"], "partial");
  // 50 exceeds the 40 still owed, so it is refused.
  EXPECT_EQ(pay("pp2", 50)["reason"], "invalid");
  // 40 clears the rest and the payable becomes paid.
  EXPECT_EQ(pay("pp3", 40)["status"], "applied");
  const auto payable = record("payable", "pay1");
  EXPECT_EQ(payable["status"], "paid");
  EXPECT_EQ(payable["payments"].size(), 2u);
  EXPECT_EQ(payable["payments"][0]["amount"], 40.0);  // newest first
  // The same payment uuid again (a resend) is not counted twice.
  EXPECT_EQ(pay("pp3", 40)["status"], "applied");
  // The resend leaves paid_amount at 100 rather than 140.
  EXPECT_EQ(record("payable", "pay1")["paid_amount"], 100.0);

  // A default Actor lacks the payables right, so creating a payable is forbidden.
  sync::Actor clerk;
  clerk.tenant = owner_.tenant;
  EXPECT_EQ(push({upsert("payable", "pay2", {{"creditor_name", "X"}, {"total_amount", 5}})}, &clerk)[0]["reason"],
            "forbidden");
}

TEST_F(PushTest, NullBaseVersionOnAKnownRecordIsAcceptedAndMalformedOperationsAreRejected) {
  one("client", "c1", {{"name", "First"}});
  // The device's create was applied but it never heard back; its next edit has no version.
  EXPECT_EQ(one("client", "c1", {{"phone", "555"}})["record"]["name"], "First");
  // Four malformed ops: one with only an entity, one with an unknown entity, one with an unknown
  // action and an upsert without data. Each gets its own rejection.
  const auto results = push(
      {json{{"entity", "client"}},
       json{{"op_id", "x1"}, {"entity", "spaceship"}, {"action", "upsert"}, {"uuid", "u"}, {"data", json::object()}},
       json{{"op_id", "x2"}, {"entity", "client"}, {"action", "merge"}, {"uuid", "u"}},
       json{{"op_id", "x3"}, {"entity", "client"}, {"action", "upsert"}, {"uuid", "u"}}});
  for (const auto& r : results) {
    EXPECT_EQ(r["status"], "rejected") << r.dump();
    EXPECT_EQ(r["reason"], "invalid") << r.dump();
  }
}

TEST_F(PushTest, EachRoleMayDoOnlyWhatItsScreensDo) {
  // Set up by the owner, who holds treasury and payables rights, so the roles below have records
  // to act on.
  ASSERT_EQ(one("client", "c1", {{"name", "Wallet holder"}})["status"], "applied");
  ASSERT_EQ(one("product", "p1", {{"name", "Tea"}, {"price", 2}})["status"], "applied");
  ASSERT_EQ(one("note", "n1", {{"body", "Call the supplier"}})["status"], "applied");
  // "funded" names a cash funding source and "unfunded" has none; this decides below whether
  // treasury rights are needed to touch each one.
  ASSERT_EQ(one("expense", "funded",
                {{"title", "Rent"},
                 {"category", "rent"},
                 {"expense_date", "2026-03-01"},
                 {"amount", 100},
                 {"funding_source", "cash"}})["status"],
            "applied");
  ASSERT_EQ(one("expense", "unfunded",
                {{"title", "Tea"}, {"category", "misc"}, {"expense_date", "2026-03-01"}, {"amount", 5}})["status"],
            "applied");
  ASSERT_EQ(one("treasury_movement", "t1",
                {{"kind", "cash_deposit"}, {"occurred_on", "2026-03-01"}, {"amount", 50}})["status"],
            "applied");

  // A cashier, a cashier who also has restock, and a default Actor that has the tenant but neither
  // treasury nor payables.
  sync::Actor cashier;
  cashier.cashier = true;
  cashier.tenant = owner_.tenant;
  sync::Actor receiving = cashier;
  receiving.restock = true;
  sync::Actor plain_owner;
  plain_owner.tenant = owner_.tenant;

  // Delete ops draw on the same ops_ counter as upsert, so op ids stay unique.
  auto remove = [&](const std::string& entity, const std::string& uuid) {
    return json{{"op_id", "op-" + std::to_string(++ops_)}, {"entity", entity}, {"action", "delete"}, {"uuid", uuid}};
  };
  const json sale_data = {{"pos_method", "cash"},
                          {"sold_at", "2026-03-01T10:00:00Z"},
                          {"items", {{{"product_uuid", "p1"}, {"name", "Tea"}, {"quantity", 1}, {"unit_price", 2}}}},
                          {"subtotal", 2},
                          {"total", 2}};
  struct Case {
    const char* name;
    const sync::Actor* actor;
    json op;
    const char* verdict;  // "applied" or the refusal reason
  };
  // Cases run in order on one store; the owner's delete of c1 comes last, after the cashier's
  // refused attempt.
  const std::vector<Case> cases = {
      {"cashier sells", &cashier, upsert("pos_sale", "s1", sale_data), "applied"},
      {"cashier adds a customer at the till", &cashier, upsert("client", "c2", {{"name", "Walk-in"}}), "applied"},
      {"cashier deletes a customer", &cashier, remove("client", "c1"), "forbidden"},
      {"cashier edits a product", &cashier, upsert("product", "p1", {{"price", 0}}), "forbidden"},
      {"cashier writes a note", &cashier, upsert("note", "n2", {{"body", "x"}}), "forbidden"},
      {"cashier deletes a note", &cashier, remove("note", "n1"), "forbidden"},
      {"cashier records an expense", &cashier,
       upsert("expense", "e3", {{"title", "x"}, {"category", "x"}, {"expense_date", "2026-03-01"}, {"amount", 1}}),
       "forbidden"},
      {"cashier adjusts stock", &cashier, upsert("stock_adjustment", "a1", {{"product_uuid", "p1"}, {"delta", 5}}),
       "forbidden"},
      {"cashier with restock receives stock", &receiving,
       upsert("stock_adjustment", "a2", {{"product_uuid", "p1"}, {"delta", 5}}), "applied"},
      {"owner without treasury moves money", &plain_owner,
       upsert("treasury_movement", "t2", {{"kind", "cash_deposit"}, {"occurred_on", "2026-03-01"}, {"amount", 9}}),
       "forbidden"},
      {"owner without treasury deletes a movement", &plain_owner, remove("treasury_movement", "t1"), "forbidden"},
      {"owner without treasury edits a treasury-funded expense", &plain_owner,
       upsert("expense", "funded", {{"amount", 1}}), "forbidden"},
      {"owner without treasury deletes a treasury-funded expense", &plain_owner, remove("expense", "funded"),
       "forbidden"},
      {"owner without treasury edits a plain expense", &plain_owner, upsert("expense", "unfunded", {{"amount", 6}}),
       "applied"},
      {"owner without payables records a payable", &plain_owner,
       upsert("payable", "pay1", {{"creditor_name", "X"}, {"total_amount", 5}}), "forbidden"},
      {"owner deletes a customer", &owner_, remove("client", "c1"), "applied"},
  };
  for (const auto& c : cases) {
    const auto r = push({c.op}, c.actor)[0];
    // A refusal is compared by its reason, or by its status when no reason is given.
    const auto got =
        r["status"] == "applied" ? std::string("applied") : r.value("reason", r["status"].get<std::string>());
    EXPECT_EQ(got, c.verdict) << c.name << ": " << r.dump();
  }
  // The refused edit left the funded expense at 100, and the refused delete left note n1 in place.
  EXPECT_EQ(record("expense", "funded")["amount"], 100.0);
  EXPECT_FALSE(record("note", "n1").is_null());
}

TEST_F(PushTest, ShiftCloseSumsEachCurrencyApart) {
  // LYD is the base currency and USD is worth 4.8.
  owner_.tenant["currencies"] = {{{"code", "LYD"}, {"rate", 1}, {"base", true}}, {{"code", "USD"}, {"rate", 4.8}}};
  ASSERT_EQ(one("pos_shift", "sh1", {{"opened_at", "2026-03-01T08:00:00Z"}, {"opening_cash", 100}})["status"],
            "applied");
  const auto sale = [&](const std::string& uuid, double total, const std::string& method, const char* currency) {
    json d = {{"pos_method", method},
              {"shift_uuid", "sh1"},
              {"sold_at", "2026-03-01T10:00:00Z"},
              {"items", {{{"name", "Goods"}, {"quantity", 1}, {"unit_price", total}}}},
              {"subtotal", total},
              {"tax", 0},
              {"total", total}};
    if (currency) d["currency_code"] = currency;
    return upsert("pos_sale", uuid, d);
  };
  // a is 200 LYD cash, b is 50 cash with no currency, c is 30 LYD card and d is 20 USD cash.
  for (const auto& r : push({sale("a", 200, "cash", "LYD"), sale("b", 50, "cash", nullptr),
                             sale("c", 30, "card", "LYD"), sale("d", 20, "cash", "USD")}))
    ASSERT_EQ(r["status"], "applied") << r.dump();
  // The counted drawer holds 345 LYD and 21 USD.
  const auto closed =
      one("pos_shift", "sh1",
          {{"closed_at", "2026-03-01T18:00:00Z"}, {"counted_cash", 345}, {"counted", {{"LYD", 345}, {"USD", 21}}}});
  ASSERT_EQ(closed["status"], "applied") << closed.dump();
  const auto summary = record("pos_shift", "sh1")["summary"];
  // Rows without a currency are the base currency's; the dollars stay out of the dinar drawer.
  EXPECT_EQ(summary["currency"], "LYD");
  // a + b = 200 + 50 = 250 in LYD cash; the USD sale is not included.
  EXPECT_EQ(summary["sales"]["cash"], json({{"count", 2}, {"total", 250.0}}));
  // 250 cash + 30 card = 280.
  EXPECT_EQ(summary["salesTotal"], 280.0);
  // 100 opening + 250 cash = 350 expected, and 345 counted − 350 gives a variance of −5.
  EXPECT_EQ(summary["expectedCash"], 350.0);
  EXPECT_EQ(summary["variance"], -5.0);
  const auto& usd = summary["byCurrency"]["USD"];
  // The USD drawer opens at 0 and expects 20; 21 was counted, so its variance is +1.
  EXPECT_EQ(usd["openingCash"], 0.0);
  EXPECT_EQ(usd["expectedCash"], 20.0);
  EXPECT_EQ(usd["countedCash"], 21.0);
  EXPECT_EQ(usd["variance"], 1.0);

  // A sale that arrives after the close is still in the server's report.
  ASSERT_EQ(push({sale("e", 5, "cash", "LYD")})[0]["status"], "applied");
  const auto late = record("pos_shift", "sh1")["summary"];
  // The late 5 raises the expected cash to 355, and 345 counted − 355 = −10.
  EXPECT_EQ(late["expectedCash"], 355.0);
  EXPECT_EQ(late["variance"], -10.0);
}

}  // namespace
