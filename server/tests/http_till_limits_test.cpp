// What a cashier's till may do alone on the server: sell at catalogue prices and within the
// till's discount limit, or prove a manager's override PIN, with wrong PINs tried only so often.
#include <gtest/gtest.h>

#include "tests/support/server_suite.hpp"
#include "tests/support/session.hpp"
#include "tests/support/sync_ops.hpp"

using namespace tovik::testing;

namespace {

constexpr const char* kDemoPin = "246810";
constexpr const char* kNeedsPin = "A manager's override PIN is needed for this price or discount.";
constexpr const char* kWrongPin = "The override PIN is not correct.";
constexpr const char* kTooManyPins = "Too many wrong override PINs. Try again in a few minutes.";

class TillLimits {
 protected:
  static json line(const json& product, double quantity, double price, const json& extra = json::object()) {
    json l = {
        {"product_uuid", product["uuid"]}, {"name", product["name"]}, {"quantity", quantity}, {"unit_price", price}};
    l.update(extra);
    return l;
  }
  // The server works the figures out itself when the till leaves them out.
  static json sale(const std::vector<json>& items, const json& extra = json::object()) {
    json d = {{"pos_method", "cash"},
              {"payment_method", "cash"},
              {"sold_at", "2026-03-01T09:00:00.000Z"},
              {"currency_code", "LYD"},
              {"items", items}};
    d.update(extra);
    return d;
  }
  static json sell(const HttpClient& as, const std::string& uuid, const json& data) {
    return push(as, {op("pos_sale", "upsert", uuid, data)})[0];
  }
};

class PriceFloorTest : public OwnerSuite<PriceFloorTest>, protected TillLimits {
 protected:
  static void SetUpTestSuite() {
    OwnerSuite<PriceFloorTest>::SetUpTestSuite();
    server().admin({"setting", "--email", kOwner, "--key", "pos.max_discount_percent", "--value", "10"});
  }
  void SetUp() override {
    OwnerSuite<PriceFloorTest>::SetUp();
    cashier_ = sign_in(server(), kCashier, kCashierPassword);
  }
  json product(const std::string& sku) { return find_by(all_of(owner_, "product"), "sku", sku); }
  HttpClient cashier_{0};
};

TEST_F(PriceFloorTest, ACashierSellsUnderTheCatalogueOrOverTheLimitOnlyWithTheManagersPin) {
  const auto milk = product("6191000000011");  // 4.50, a box of 12 at 50.00
  const auto tomatoes = product("00101");      // 3.50 a kilogram
  const json free_line = {{"name", "Anything"}, {"quantity", 1}, {"unit_price", 0.01}};
  const struct {
    const char* name;
    json data;
    const char* refusal;  // nullptr: applied
  } cases[] = {
      {"catalogue price", sale({line(milk, 2, 4.5)}), nullptr},
      {"a weighed line by the gram", sale({line(tomatoes, 0.735, 3.5)}), nullptr},
      {"a box at the box price", sale({line(milk, 1, 50, {{"unit", "box"}, {"unit_factor", 12}})}), nullptr},
      {"a box said to hold more pieces", sale({line(milk, 1, 50, {{"unit", "box"}, {"unit_factor", 120}})}), kNeedsPin},
      {"in dollars at the converted price", sale({line(milk, 1, 0.93)}, {{"currency_code", "USD"}}), nullptr},
      {"in dollars far under it", sale({line(milk, 1, 0.5)}, {{"currency_code", "USD"}}), kNeedsPin},
      {"a cent under the catalogue", sale({line(milk, 1, 4.49)}), kNeedsPin},
      {"4.50 sold at 0.01", sale({line(milk, 1, 0.01)}), kNeedsPin},
      {"with the manager's PIN", sale({line(milk, 1, 0.01)}, {{"override_pin", kDemoPin}}), nullptr},
      {"with a wrong PIN", sale({line(milk, 1, 0.01)}, {{"override_pin", "135790"}}), kWrongPin},
      {"a line the catalogue does not know", sale({free_line}), kNeedsPin},
      {"the till's limit of 10 %",
       sale({line(milk, 2, 4.5)}, {{"discount_amount", 10}, {"discount_type", "percentage"}}), nullptr},
      {"a fixed discount at the limit", sale({line(milk, 2, 4.5)}, {{"discount_amount", 0.9}}), nullptr},
      {"a cent over the limit", sale({line(milk, 2, 4.5)}, {{"discount_amount", 0.91}}), kNeedsPin},
      {"over the limit", sale({line(milk, 2, 4.5)}, {{"discount_amount", 11}, {"discount_type", "percentage"}}),
       kNeedsPin},
      {"over the limit with the PIN",
       sale({line(milk, 2, 4.5)},
            {{"discount_amount", 50}, {"discount_type", "percentage"}, {"override_pin", kDemoPin}}),
       nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto verdict = sell(cashier_, "floor-" + std::to_string(++n), c.data);
    if (!c.refusal) {
      EXPECT_EQ(verdict["status"], "applied") << c.name << ": " << verdict.dump() << " for " << c.data.dump();
      // The PIN proves the sale; devices never see it.
      EXPECT_FALSE(verdict["record"].contains("override_pin")) << c.name;
    } else {
      EXPECT_EQ(verdict["status"], "rejected") << c.name << ": " << verdict.dump();
      EXPECT_EQ(verdict["message"], c.refusal) << c.name;
    }
  }
  // The owner is trusted with prices.
  EXPECT_EQ(sell(owner_, "floor-owner", sale({line(milk, 1, 0.01), free_line}))["status"], "applied");
}

TEST_F(PriceFloorTest, ThePricesOfTheLastWeekStayGoodAfterAChange) {
  auto bread = product("2000000000015");  // 0.50
  const auto reprice = [&](double price) {
    bread["price"] = price;
    const auto r = push(owner_, {op("product", "upsert", bread["uuid"], bread)})[0];
    ASSERT_EQ(r["status"], "applied") << r.dump();
    // The history the floor is kept by is the server's alone.
    bread = product("2000000000015");
  };
  reprice(0.75);
  reprice(0.6);
  const struct {
    double price;
    const char* refusal;
  } cases[] = {{0.6, nullptr}, {0.75, nullptr}, {0.5, nullptr}, {0.49, kNeedsPin}};
  int n = 0;
  for (const auto& c : cases) {
    const auto verdict = sell(cashier_, "week-" + std::to_string(++n), sale({line(bread, 1, c.price)}));
    EXPECT_EQ(verdict["status"], c.refusal ? "rejected" : "applied") << c.price << ": " << verdict.dump();
    if (c.refusal) {
      EXPECT_EQ(verdict["message"], c.refusal);
    }
  }
  // A history sent by a device is not taken.
  bread["price_history"] = json::array({{{"price", 0.01}, {"until", 4102444800}}});
  ASSERT_EQ(push(owner_, {op("product", "upsert", bread["uuid"], bread)})[0]["status"], "applied");
  EXPECT_EQ(sell(cashier_, "week-forged", sale({line(bread, 1, 0.01)}))["message"], kNeedsPin);
}

// A server of its own: the wrong PINs below use up the cashier's tries.
class OverridePinTriesTest : public OwnerSuite<OverridePinTriesTest>, protected TillLimits {};

TEST_F(OverridePinTriesTest, WrongPinsAreTriedOnlySoOftenPerAccount) {
  const auto milk = find_by(all_of(owner_, "product"), "sku", "6191000000011");
  auto till = sign_in(server(), kCashier, kCashierPassword);
  const auto cheap = [&](const std::string& pin) { return sale({line(milk, 1, 0.01)}, {{"override_pin", pin}}); };
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(sell(till, "guess-" + std::to_string(i), cheap("13579" + std::to_string(i)))["message"], kWrongPin);
  // Past the limit no PIN is tried, the right one neither; the sale waits on the till to be sent again.
  const auto waits = sell(till, "guess-right", cheap(kDemoPin));
  EXPECT_EQ(waits["status"], "retry") << waits.dump();
  EXPECT_EQ(waits["message"], kTooManyPins);
  // Signing in afresh is the same account; a return's PIN is held back alike.
  auto again = sign_in(server(), kCashier, kCashierPassword, "till 2");
  EXPECT_EQ(sell(again, "guess-again", cheap(kDemoPin))["status"], "retry");
  ASSERT_EQ(sell(owner_, "to-return", sale({line(milk, 1, 4.5)}))["status"], "applied");
  const auto back = again.api("POST", "/pos/returns",
                              {{"invoice_uuid", "to-return"},
                               {"uuid", "ret-guess"},
                               {"refund_method", "cash"},
                               {"lines", {{{"invoice_item_id", 1}, {"quantity", 1}}}},
                               {"override_pin", kDemoPin}});
  EXPECT_EQ(back.status, 429) << back.body;
  EXPECT_EQ(back.json_body()["message"], kTooManyPins);
  // Sales that need no PIN and the owner's pushes go on.
  EXPECT_EQ(sell(till, "plain", sale({line(milk, 1, 4.5)}))["status"], "applied");
  EXPECT_EQ(sell(owner_, "owner-cheap", sale({line(milk, 1, 0.01)}))["status"], "applied");
}

}  // namespace
