// Returns of sales over HTTP against a real server with the demo store.
#include <gtest/gtest.h>

#include "tests/support/server_suite.hpp"
#include "tests/support/session.hpp"
#include "tests/support/sync_ops.hpp"

using namespace tovik::testing;

namespace {

constexpr const char* kDemoPin = "246810";

class ReturnsTest : public OwnerSuite<ReturnsTest> {
 protected:
  json sale(const std::string& uuid, const std::string& method, const json& items, double total,
            const json& extra = json::object()) {
    // extra is merged over these defaults, so a test can replace subtotal or add a discount, a
    // client, points or a shift.
    json d = {{"pos_method", method}, {"payment_method", method}, {"sold_at", "2026-03-01T09:00:00.000Z"},
              {"items", items},       {"subtotal", total},        {"tax", 0},
              {"total", total}};
    d.update(extra);
    const auto verdict = push(owner_, {op("pos_sale", "upsert", uuid, d)})[0];
    EXPECT_EQ(verdict["status"], "applied") << verdict.dump();
    return verdict["record"];
  }
  // Returns the raw Reply so tests can check statuses such as 404 as well as the body.
  Reply returnable(const HttpClient& as, const std::string& uuid) {
    return as.api("GET", "/pos/sales/" + uuid + "/returnable");
  }
  Reply give_back(const HttpClient& as, const std::string& sale_uuid, const std::string& uuid,
                  const std::vector<json>& lines, const std::string& method = "cash", const json& pin = nullptr,
                  const json& shift = nullptr) {
    // reason is always sent as null. shift_uuid and override_pin are null unless a caller passes
    // them.
    return as.api("POST", "/pos/returns",
                  {{"invoice_uuid", sale_uuid},
                   {"lines", json(lines)},
                   {"refund_method", method},
                   {"uuid", uuid},
                   {"reason", nullptr},
                   {"shift_uuid", shift},
                   {"override_pin", pin}});
  }
  json product(const std::string& sku) { return find_by(all_of(owner_, "product"), "sku", sku); }
  json invoice(const std::string& uuid) { return find_by(all_of(owner_, "invoice"), "uuid", uuid); }
  json client(const std::string& phone) { return find_by(all_of(owner_, "client"), "phone", phone); }
  json shift(const std::string& uuid) { return find_by(all_of(owner_, "pos_shift"), "uuid", uuid); }
  // Expects 200 and gives the return's total, or −1 when the reply has none.
  double total_of(const Reply& reply) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json_body()["return"].value("total", -1.0);
  }
};

// One return line: the sale line it refers to and how much comes back.
json line(int id, double quantity) { return {{"invoice_item_id", id}, {"quantity", quantity}}; }

TEST_F(ReturnsTest, PartialThenFullReturnPutsStockBackOnceAndRefusesMore) {
  const auto milk = product("6191000000011");
  // Stock is read before the sale. Three milk at 4.5 plus a service line of 30 make 3 × 4.5 + 30 =
  // 43.5.
  const double stock = milk["stock"];
  sale("r-sale-1", "cash",
       {{{"product_uuid", milk["uuid"]}, {"name", "Milk"}, {"quantity", 3}, {"unit_price", 4.5}},
        {{"name", "Service"}, {"quantity", 1}, {"unit_price", 30}}},
       43.5);
  // Only the milk moves stock, since the service line has no product_uuid.
  ASSERT_EQ(product("6191000000011")["stock"].get<double>(), stock - 3);

  const auto view = returnable(owner_, "r-sale-1");
  ASSERT_EQ(view.status, 200) << view.body;
  const auto v = view.json_body();
  EXPECT_EQ(v["invoice"]["client"], "Walk-in Customer");
  EXPECT_TRUE(v["refusal"].is_null());
  EXPECT_EQ(v["lines"][0]["returnable"], 3.0);
  EXPECT_EQ(v["lines"][0]["unit_price"], 4.5);

  // Refused before anything changes: too many, a fraction of a piece, an unknown line.
  const struct {
    std::vector<json> lines;
    const char* message;
  } refused[] = {
      {{line(1, 4)}, "Only 3 of Milk can still be returned."},
      {{line(1, 1.5)}, "Only whole pieces of Milk can be returned."},
      {{line(3, 1)}, "The return names a line this sale does not have."},
      {{}, "Enter how many of each item come back."},
  };
  for (const auto& r : refused) {
    const auto reply = give_back(owner_, "r-sale-1", "ret-refused", r.lines);
    EXPECT_EQ(reply.status, 422) << r.message;
    EXPECT_EQ(reply.json_body()["message"], r.message);
  }

  const auto first = give_back(owner_, "r-sale-1", "ret-1", {line(1, 1)});
  ASSERT_EQ(first.status, 200) << first.body;
  const auto recorded = first.json_body()["return"];
  // rfind at position 0 checks that the number starts with RET-.
  EXPECT_EQ(recorded["number"].get<std::string>().rfind("RET-", 0), 0u);
  EXPECT_EQ(recorded["total"], 4.5);
  EXPECT_EQ(recorded["method"], "cash");
  // A resend after a lost reply is the same return, not a second one.
  const auto again = give_back(owner_, "r-sale-1", "ret-1", {line(1, 1)});
  ASSERT_EQ(again.status, 200);
  // The resend must equal the first reply, number included. Stock shows one piece back, not two:
  // stock − 3 + 1 = stock − 2.
  EXPECT_EQ(again.json_body()["return"], recorded);
  EXPECT_EQ(product("6191000000011")["stock"].get<double>(), stock - 2);
  EXPECT_EQ(invoice("r-sale-1")["status"], "partial_return");
  // A return changes the invoice's status but never its total.
  EXPECT_EQ(invoice("r-sale-1")["total"], 43.5);
  EXPECT_EQ(returnable(owner_, "r-sale-1").json_body()["lines"][0]["returned"], 1.0);

  // The rest is 2 × 4.5 + 1 × 30 = 39. With the earlier 4.5, all 43.5 has come back and the status
  // becomes full_return.
  const auto rest = give_back(owner_, "r-sale-1", "ret-2", {line(1, 2), line(2, 1)});
  ASSERT_EQ(rest.status, 200) << rest.body;
  EXPECT_EQ(rest.json_body()["return"]["total"], 39.0);
  EXPECT_EQ(invoice("r-sale-1")["status"], "full_return");
  EXPECT_EQ(invoice("r-sale-1")["total"], 43.5);
  EXPECT_EQ(product("6191000000011")["stock"].get<double>(), stock);
  EXPECT_EQ(returnable(owner_, "r-sale-1").json_body()["refusal"],
            "Everything on this sale has already been returned.");
  const auto more = give_back(owner_, "r-sale-1", "ret-3", {line(1, 1)});
  EXPECT_EQ(more.status, 422);
  EXPECT_EQ(more.json_body()["message"], "Everything on this sale has already been returned.");
  // Another record's uuid is not a return's.
  EXPECT_EQ(give_back(owner_, "r-sale-1", "r-sale-1", {line(1, 1)}).status, 409);
  EXPECT_EQ(returnable(owner_, "no-such-sale").status, 404);

  // Every device of the company learns of the returns; none may write one.
  const auto returns = all_of(owner_, "pos_return");
  ASSERT_FALSE(find_by(returns, "uuid", "ret-2").is_null());
  EXPECT_EQ(find_by(returns, "uuid", "ret-2")["amount"], 39.0);
  // A pulled return reports its total as amount. Pushing a pos_return is forbidden even to the
  // owner, so returns are made only through /pos/returns.
  EXPECT_EQ(push(owner_, {op("pos_return", "upsert", "ret-forged", {{"total", 5}})})[0]["reason"], "forbidden");
}

TEST_F(ReturnsTest, ADiscountedSaleGivesBackWhatWasPaid) {
  // 10% off a subtotal of 30 leaves 27, so each lamp refunds 10 × 0.9 = 9, and two refund 18.
  sale("r-sale-discount", "cash", {{{"name", "Lamp"}, {"quantity", 3}, {"unit_price", 10}}}, 27,
       {{"discount_amount", 10}, {"discount_type", "percentage"}, {"subtotal", 30}});
  EXPECT_EQ(returnable(owner_, "r-sale-discount").json_body()["lines"][0]["unit_price"], 9.0);
  EXPECT_EQ(give_back(owner_, "r-sale-discount", "ret-d1", {line(1, 1)}).json_body()["return"]["total"], 9.0);
  EXPECT_EQ(give_back(owner_, "r-sale-discount", "ret-d2", {line(1, 2)}).json_body()["return"]["total"], 18.0);
}

TEST_F(ReturnsTest, AWeighedLineComesBackInGrams) {
  // A quantity of 1.25 marks the line as weighed. 0.4 at 40 refunds 16, leaving 1.25 − 0.4 = 0.85
  // returnable.
  sale("r-sale-weighed", "cash", {{{"name", "Cheese"}, {"quantity", 1.25}, {"unit_price", 40}}}, 50);
  EXPECT_EQ(returnable(owner_, "r-sale-weighed").json_body()["lines"][0]["weighed"], true);
  const auto part = give_back(owner_, "r-sale-weighed", "ret-g1", {line(1, 0.4)});
  ASSERT_EQ(part.status, 200) << part.body;
  EXPECT_EQ(part.json_body()["return"]["total"], 16.0);
  EXPECT_EQ(returnable(owner_, "r-sale-weighed").json_body()["lines"][0]["returnable"], 0.85);
}

TEST_F(ReturnsTest, ACashierNeedsTheManagersPin) {
  sale("r-sale-pin", "cash", {{{"name", "Cable"}, {"quantity", 2}, {"unit_price", 7}}}, 14);
  auto cashier = sign_in(server(), kCashier, kCashierPassword);
  EXPECT_EQ(returnable(cashier, "r-sale-pin").status, 200);
  // No PIN, a wrong PIN and a malformed one all get 422 with needs_pin set. The same return uuid
  // is reused, so nothing may have been recorded by these attempts.
  for (const json& pin : {json(nullptr), json("111111"), json("12ab")}) {
    const auto reply = give_back(cashier, "r-sale-pin", "ret-pin", {line(1, 1)}, "cash", pin);
    EXPECT_EQ(reply.status, 422) << pin;
    EXPECT_EQ(reply.json_body()["needs_pin"], true);
  }
  // The same uuid goes through once the accepted PIN is sent.
  const auto approved = give_back(cashier, "r-sale-pin", "ret-pin", {line(1, 1)}, "cash", kDemoPin);
  EXPECT_EQ(approved.status, 200) << approved.body;
  // The owner needs none.
  EXPECT_EQ(give_back(owner_, "r-sale-pin", "ret-pin-owner", {line(1, 1)}).status, 200);
}

TEST_F(ReturnsTest, ACreditSaleLowersTheDebtAndNeverPaysOutCash) {
  // The client's wallet is read first so the store credit given later can be measured against it.
  // The credit sale is 3 × 10 = 30.
  const auto salma = client("+218924567890");
  const double wallet = salma["wallet_balance"];
  sale("r-sale-credit", "credit", {{{"name", "Tiles"}, {"quantity", 3}, {"unit_price", 10}}}, 30,
       {{"client_uuid", salma["uuid"]}});

  // A cash refund asked for on a credit sale is recorded as credit. The 10 for one tile counts as
  // paid against the debt, leaving 20 owed.
  const auto part = give_back(owner_, "r-sale-credit", "ret-c1", {line(1, 1)}, "cash");
  ASSERT_EQ(part.status, 200) << part.body;
  EXPECT_EQ(part.json_body()["return"]["method"], "credit");
  auto owed = invoice("r-sale-credit");
  EXPECT_EQ(owed["paid_amount"], 10.0);
  // Still owed: the sale stays open so the rest of the debt is not lost.
  EXPECT_EQ(owed["status"], "partially_paid");

  // Paid down by 15 of the 20 left, then everything returned: 5 clears the debt, 15 becomes store credit.
  ASSERT_EQ(push(owner_, {op("client_payment", "upsert", "r-pay-1",
                             {{"client_uuid", salma["uuid"]},
                              {"amount", 15},
                              {"method", "cash"},
                              {"paid_at", "2026-03-02T10:00:00.000Z"}})})[0]["status"],
            "applied");
  // credited reports only the 5 set against the remaining debt. The other 15 shows up in the
  // wallet, and paid_amount reaches the full 30.
  const auto rest = give_back(owner_, "r-sale-credit", "ret-c2", {line(1, 2)}, "cash");
  ASSERT_EQ(rest.status, 200) << rest.body;
  EXPECT_EQ(rest.json_body()["return"]["method"], "credit");
  EXPECT_EQ(rest.json_body()["return"]["credited"], 5.0);
  owed = invoice("r-sale-credit");
  EXPECT_EQ(owed["status"], "full_return");
  EXPECT_EQ(owed["paid_amount"], 30.0);
  EXPECT_EQ(owed["total"], 30.0);
  EXPECT_EQ(client("+218924567890")["wallet_balance"].get<double>(), wallet + 15);

  // Store credit on a paid sale goes to the wallet; a walk-in sale has no wallet.
  sale("r-sale-wallet", "cash", {{{"name", "Paint"}, {"quantity", 1}, {"unit_price", 12}}}, 12,
       {{"client_uuid", salma["uuid"]}});
  // The 12 paint refund goes to the wallet: wallet + 15 + 12 = wallet + 27.
  EXPECT_EQ(give_back(owner_, "r-sale-wallet", "ret-w1", {line(1, 1)}, "wallet").status, 200);
  EXPECT_EQ(client("+218924567890")["wallet_balance"].get<double>(), wallet + 27);
  sale("r-sale-walkin", "cash", {{{"name", "Paint"}, {"quantity", 1}, {"unit_price", 12}}}, 12);
  // This sale has no client_uuid, so a refund to a wallet has nowhere to go.
  const auto no_wallet = give_back(owner_, "r-sale-walkin", "ret-w2", {line(1, 1)}, "wallet");
  EXPECT_EQ(no_wallet.status, 422);
  EXPECT_EQ(no_wallet.json_body()["message"], "Store credit needs a customer on the sale.");
}

TEST_F(ReturnsTest, ACashRefundLowersTheShiftsExpectedCash) {
  // The shift opens with 100 in cash. A 250 cash sale and a refund of one bread at 50 leave 100 +
  // 250 − 50 = 300 expected, which equals the counted 300 for zero variance.
  ASSERT_EQ(push(owner_, {op("pos_shift", "upsert", "r-shift",
                             {{"opened_at", "2026-03-01T08:00:00Z"}, {"opening_cash", 100}})})[0]["status"],
            "applied");
  sale("r-sale-shift", "cash", {{{"name", "Bread"}, {"quantity", 5}, {"unit_price", 50}}}, 250,
       {{"shift_uuid", "r-shift"}});
  // The return names the shift through give_back's last argument.
  ASSERT_EQ(give_back(owner_, "r-sale-shift", "ret-s1", {line(1, 1)}, "cash", nullptr, "r-shift").status, 200);
  const auto closed =
      push(owner_,
           {op("pos_shift", "upsert", "r-shift", {{"closed_at", "2026-03-01T18:00:00Z"}, {"counted_cash", 300}})})[0];
  ASSERT_EQ(closed["status"], "applied") << closed.dump();
  const auto summary = closed["record"]["summary"];
  EXPECT_EQ(summary["refunded"]["cash"], 50.0);
  EXPECT_EQ(summary["expectedCash"], 300.0);
  EXPECT_EQ(summary["variance"], 0.0);
}

// Money goes back only as far as it came in: an unreviewed invoice pays nothing out, a
// line's returns never add up to more than its share of the total.
TEST_F(ReturnsTest, ARefundNeverExceedsWhatWasPaid) {
  const auto huda = client("+218926789012");
  const double wallet = huda["wallet_balance"];
  ASSERT_EQ(push(owner_, {op("invoice", "upsert", "r-office",
                             {{"client_uuid", huda["uuid"]},
                              {"currency_code", "LYD"},
                              {"due_date", "2026-12-31"},
                              {"items", {{{"name", "Tiles"}, {"quantity", 10}, {"unit_price", 500}}}},
                              {"subtotal", 5000},
                              {"tax", 0},
                              {"total", 5000}})})[0]["status"],
            "applied");
  const auto awaiting = "This invoice is still awaiting review: only a reviewed invoice can be returned.";
  EXPECT_EQ(returnable(owner_, "r-office").json_body()["refusal"], awaiting);
  // Both refund methods are refused on an invoice awaiting review. The wallet balance and the
  // pending status stay as they were.
  for (const char* method : {"wallet", "cash"}) {
    const auto refused = give_back(owner_, "r-office", std::string("ret-office-") + method, {line(1, 10)}, method);
    EXPECT_EQ(refused.status, 422) << method;
    EXPECT_EQ(refused.json_body()["message"], awaiting);
  }
  EXPECT_EQ(client("+218926789012")["wallet_balance"].get<double>(), wallet);
  EXPECT_EQ(invoice("r-office")["status"], "pending_review");

  // 1000 × 0.01 at half price came to 5.00: however it comes back, 5.00 is all that goes out.
  sale("r-sale-cents", "cash", {{{"name", "Washer"}, {"quantity", 1000}, {"unit_price", 0.01}}}, 5,
       {{"discount_amount", 50}, {"discount_type", "percentage"}, {"subtotal", 10}});
  // Each washer refunds 0.005, which does not fit in cents, so the 999-piece return may round. The
  // last piece must make the two returns sum to exactly 5, and returned_total reaches 5.
  const double most = total_of(give_back(owner_, "r-sale-cents", "ret-cents-1", {line(1, 999)}));
  EXPECT_LE(most, 5.0);
  const double last = total_of(give_back(owner_, "r-sale-cents", "ret-cents-2", {line(1, 1)}));
  EXPECT_DOUBLE_EQ(most + last, 5.0);
  EXPECT_EQ(invoice("r-sale-cents")["returned_total"], 5.0);
}

// Sale and return, again and again, leave the customer's points where they were.
TEST_F(ReturnsTest, AReturnTakesBackEarnedPointsAndGivesBackRedeemedOnes) {
  const auto omar = client("+218915678901");
  const auto points = [&] { return client("+218915678901")["loyalty_points"].get<long long>(); };
  const long long start = points();
  // Three rounds in a row must each end at the starting balance, so any points left over by
  // rounding would build up and fail a later round.
  for (int round = 0; round < 3; ++round) {
    const auto uuid = "r-sale-points-" + std::to_string(round);
    // 100 less 100 points (10.00) is 90, which earns 9 points.
    sale(uuid, "cash", {{{"name", "Kettle"}, {"quantity", 10}, {"unit_price", 10}}}, 90,
         {{"client_uuid", omar["uuid"]}, {"redeem_points", 100}, {"subtotal", 100}});
    ASSERT_EQ(points(), start - 100 + 9);
    // Half the items back: 50 of the 100 redeemed points come back and 5 of the 9 earned are
    // taken, half of 9 being 4.5 rounded to 5.
    ASSERT_EQ(give_back(owner_, uuid, uuid + "-half", {line(1, 5)}).status, 200);
    EXPECT_EQ(points(), start - 100 + 9 + 50 - 5);  // half of the redeemed back, half of the earned (rounded) taken
    // The second half returns the other 50 and takes the remaining 4, which lands back on start.
    ASSERT_EQ(give_back(owner_, uuid, uuid + "-rest", {line(1, 5)}).status, 200);
    ASSERT_EQ(points(), start);
  }
}

TEST_F(ReturnsTest, QuantitiesAreRoundedToGramsBeforeAnythingIsRecorded) {
  sale("r-sale-tiny", "cash",
       {{{"name", "Cheese"}, {"quantity", 1.25}, {"unit_price", 40}},
        {{"name", "Cup"}, {"quantity", 2}, {"unit_price", 5}}},
       60);
  const char* nothing = "The quantities come to less than a gram: nothing would come back.";
  // Cheese at 1.25 is weighed and Cup at 2 is counted in pieces. 1e-300 and 0.0004 round to no
  // grams, and two lines of 0.0002 are refused as well. A tiny amount of Cup is refused as not
  // whole, and a negative quantity gets its own message.
  const struct {
    std::vector<json> lines;
    const char* message;
  } refused[] = {
      {{line(1, 1e-300)}, nothing},
      {{line(1, 0.0004)}, nothing},
      {{line(1, 0.0002), line(1, 0.0002)}, nothing},
      {{line(2, 1e-300)}, "Only whole pieces of Cup can be returned."},
      {{line(1, -1)}, "Every returned line needs a quantity above zero."},
  };
  for (const auto& r : refused) {
    const auto reply = give_back(owner_, "r-sale-tiny", "ret-tiny", r.lines);
    EXPECT_EQ(reply.status, 422) << r.message;
    EXPECT_EQ(reply.json_body()["message"], r.message);
  }
  // None of the refusals left a trace: the invoice is still paid and no return with that uuid
  // exists.
  EXPECT_EQ(invoice("r-sale-tiny")["status"], "paid");
  EXPECT_TRUE(find_by(all_of(owner_, "pos_return"), "uuid", "ret-tiny").is_null());
  // A line below a gram beside a real one is left out; 0.0006 rounds to a gram.
  const auto kept = give_back(owner_, "r-sale-tiny", "ret-tiny-2", {line(1, 0.0006), line(2, 1)});
  ASSERT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(returnable(owner_, "r-sale-tiny").json_body()["lines"][0]["returned"], 0.001);
}

// A refund comes out of the returning account's own drawer; a late one still reaches a closed shift's figures.
TEST_F(ReturnsTest, AReturnCountsOnlyInTheReturningAccountsOwnShift) {
  auto cashier = sign_in(server(), kCashier, kCashierPassword);
  // open pushes a shift with 100 opening cash under the given account.
  const auto open = [](const HttpClient& as, const std::string& uuid) {
    auto r = push(as, {op("pos_shift", "upsert", uuid, {{"opened_at", device_time()}, {"opening_cash", 100}})})[0];
    EXPECT_EQ(r["status"], "applied") << r.dump();
  };
  open(owner_, "r-shift-owner");
  open(cashier, "r-shift-cashier");
  // The 60 cash sale names no shift, so only the refunds below can move either drawer.
  sale("r-sale-drawer", "cash", {{{"name", "Bread"}, {"quantity", 6}, {"unit_price", 10}}}, 60);

  // A shift of another account, or a uuid that is not a shift, is dropped and the return is
  // recorded with no shift. The cashier's own shift is kept, and so is a shift uuid that has not
  // been pushed yet.
  const struct {
    const char* uuid;
    json shift;
    json recorded_on;
  } cases[] = {
      {"ret-drawer-1", "r-shift-owner", nullptr},              // another account's drawer
      {"ret-drawer-2", "r-sale-drawer", nullptr},              // not a shift at all
      {"ret-drawer-3", "r-shift-cashier", "r-shift-cashier"},  // its own
      {"ret-drawer-4", "r-shift-not-yet-pushed", "r-shift-not-yet-pushed"},
  };
  for (const auto& c : cases) {
    // Every case refunds one bread at 10 in cash and sends the PIN, since the caller is the
    // cashier.
    const auto reply = give_back(cashier, "r-sale-drawer", c.uuid, {line(1, 1)}, "cash", kDemoPin, c.shift);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json_body()["return"]["shift_uuid"], c.recorded_on) << c.uuid;
  }
  const auto closed = [&](const HttpClient& as, const std::string& uuid) {
    auto r = push(as, {op("pos_shift", "upsert", uuid, {{"closed_at", device_time()}, {"counted_cash", 100}})})[0];
    EXPECT_EQ(r["status"], "applied") << r.dump();
    return r["record"]["summary"];
  };
  // The owner's drawer saw none of the refunds, so 100 is expected. The cashier's saw only
  // ret-drawer-3: 100 − 10 = 90.
  EXPECT_EQ(closed(owner_, "r-shift-owner")["expectedCash"], 100.0);
  EXPECT_EQ(closed(cashier, "r-shift-cashier")["expectedCash"], 90.0);

  // A return after the close is counted in the closed shift's figures.
  ASSERT_EQ(
      give_back(cashier, "r-sale-drawer", "ret-drawer-5", {line(1, 1)}, "cash", kDemoPin, "r-shift-cashier").status,
      200);
  // After the close, ret-drawer-5's 10 is added to the shift read back from the pull: refunded 10
  // + 10 = 20, expected 100 − 20 = 80.
  auto summary = shift("r-shift-cashier")["summary"];
  EXPECT_EQ(summary["refunded"]["cash"], 20.0);
  EXPECT_EQ(summary["expectedCash"], 80.0);
}

}  // namespace
