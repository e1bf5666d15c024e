// Products and stock corrections over HTTP: who may write them, and how stock moves.
#include <gtest/gtest.h>

#include "tests/support/server_suite.hpp"
#include "tests/support/session.hpp"
#include "tests/support/sync_ops.hpp"

using namespace tovik::testing;

namespace {

// Exercises products and stock adjustments through sync pushes. create pushes an active product
// with a given stock, product re-reads it from a full pull, and adjustment builds a
// stock_adjustment operation with a delta and a reason. A cashier's create, edit and delete are
// refused whole, each as forbidden with a fixed message. Out-of-range fields are invalid, and a
// product edit never changes stock. An adjustment applies its delta exactly once on top of other
// stock movements, and a cashier may adjust stock only after being granted restock.
class ProductsTest : public OwnerSuite<ProductsTest> {
 protected:
  json product(const std::string& uuid) { return find_by(all_of(owner_, "product"), "uuid", uuid); }
  json create(const std::string& uuid, double stock) {
    // The product's name is its uuid, which the cashier test relies on to see that the refused
    // rename left the name alone.
    const auto r = push(
        owner_, {op("product", "upsert", uuid,
                    {{"type", "product"}, {"is_active", 1}, {"name", uuid}, {"price", 2.5}, {"stock", stock}})})[0];
    EXPECT_EQ(r["status"], "applied") << r.dump();
    return r["record"];
  }
  static json adjustment(const std::string& uuid, const std::string& product, const json& delta,
                         const json& reason = "recount") {
    return op("stock_adjustment", "upsert", uuid, {{"product_uuid", product}, {"delta", delta}, {"reason", reason}});
  }
};

TEST_F(ProductsTest, ACashiersProductSaveIsRefusedWholeWithAMessageAndOnlyTheOwnerWrites) {
  const auto mine = create("p-owned", 4);
  auto cashier = sign_in(server(), kCashier, kCashierPassword);
  struct Case {
    const char* what;
    json op;
  } cases[] = {
      {"create", op("product", "upsert", "p-by-cashier", {{"name", "X"}, {"price", 1}, {"stock", 99}})},
      {"edit", op("product", "upsert", "p-owned", {{"name", "Renamed"}, {"price", 0}}, mine["version"])},
      {"delete", op("product", "delete", "p-owned", nullptr, mine["version"])},
  };
  // The edit and the delete carry the owner's current version, so their refusal cannot be blamed
  // on a stale version.
  for (const auto& c : cases) {
    const auto r = push(cashier, {c.op})[0];
    EXPECT_EQ(r["status"], "rejected") << c.what;
    EXPECT_EQ(r["reason"], "forbidden") << c.what;
    // The message is compared word for word, so any change to the server's wording fails this
    // test.
    EXPECT_EQ(r["message"], "Only the owner can add, change or remove products.") << c.what;
  }
  // product() of the cashier's uuid must be null, proving the refused create left no row.
  EXPECT_TRUE(product("p-by-cashier").is_null());
  const auto kept = product("p-owned");
  EXPECT_EQ(kept["name"], "p-owned");
  EXPECT_EQ(kept["price"], 2.5);
  // An unchanged version shows that no part of the refused edit was stored.
  EXPECT_EQ(kept["version"], mine["version"]);
}

TEST_F(ProductsTest, ProductFieldsOutOfRangeAreRefusedAndAnEditNeverMovesStock) {
  const auto created = create("p-edit", 10);
  // Each case breaks one field: a negative price, cost or alert level, a name made only of spaces,
  // and a 61-character sku, which is expected to be too long.
  struct Case {
    json data;
    const char* field;
  } cases[] = {
      {{{"name", "A"}, {"price", -1}}, "price"},
      {{{"name", "  "}, {"price", 1}}, "name"},
      {{{"name", "A"}, {"price", 1}, {"cost_price", -0.5}}, "cost_price"},
      {{{"name", "A"}, {"price", 1}, {"stock_alert", -1}}, "stock_alert"},
      {{{"name", "A"}, {"price", 1}, {"sku", std::string(61, '7')}}, "sku"},
  };
  for (const auto& c : cases) {
    // Every case targets the uuid p-bad. Since each is refused, none leaves a row behind for the
    // next case to meet.
    const auto r = push(owner_, {op("product", "upsert", "p-bad", c.data)})[0];
    EXPECT_EQ(r["reason"], "invalid") << c.data;
    EXPECT_TRUE(r["errors"].contains(c.field)) << c.data;
  }
  // The edit sends a stock of 500, but stock stays at 10 while name and price change. Stock moves
  // only through adjustments and sales.
  const auto edited = push(owner_, {op("product", "upsert", "p-edit",
                                       {{"name", "Edited"}, {"price", 3}, {"stock", 500}}, created["version"])})[0];
  ASSERT_EQ(edited["status"], "applied");
  EXPECT_EQ(product("p-edit")["stock"], 10);
  EXPECT_EQ(product("p-edit")["name"], "Edited");
}

// A correction is a delta: it lands once however often it is sent, on top of whatever the
// stock became meanwhile, and the next pull brings the product back with its stock.
TEST_F(ProductsTest, AnAdjustmentMovesStockByItsDeltaOnceAndThePullBringsTheProductBack) {
  create("p-adj", 10);
  const auto cursor = pull(owner_, "product", {}, 1000)["cursor"].get<std::string>();
  // The cursor is taken after the product exists, so the later page should hold only p-adj's
  // change from the adjustment.
  const auto once = adjustment("adj-1", "p-adj", -2);
  ASSERT_EQ(push(owner_, {once})[0]["status"], "applied");
  EXPECT_EQ(push(owner_, {once})[0]["status"], "applied");  // the same operation again
  // Three sends of one correction: the same op_id twice, then a new op_id with the same adjustment
  // uuid. Stock ends at 10 − 2 = 8, not 6 or 4, so the adjustment's uuid is what makes it count
  // once.
  auto resent = once;
  resent["op_id"] = "op-resent-adj-1";  // a new operation for the same recorded correction
  EXPECT_EQ(push(owner_, {resent})[0]["status"], "applied");
  const auto page = pull(owner_, "product", cursor);
  ASSERT_EQ(page["changes"]["product"].size(), 1u);
  EXPECT_EQ(page["changes"]["product"][0]["uuid"], "p-adj");
  EXPECT_EQ(page["changes"]["product"][0]["stock"], 8);

  // Meanwhile a till sells 3: the correction typed elsewhere still moves by its own delta.
  const auto sale =
      op("pos_sale", "upsert", "sale-adj",
         {{"pos_method", "cash"},
          {"payment_method", "cash"},
          {"sold_at", "2026-03-01T09:00:00.000Z"},
          {"items", {{{"product_uuid", "p-adj"}, {"name", "p-adj"}, {"quantity", 3}, {"unit_price", 2.5}}}},
          {"subtotal", 7.5},
          {"tax", 0},
          {"total", 7.5},
          {"paid_amount", 7.5}});
  // The sale of 3 lowers stock from 8 to 5 before the adjustment arrives. The adjustment then adds
  // to whatever the stock is now.
  ASSERT_EQ(push(owner_, {sale})[0]["status"], "applied");
  ASSERT_EQ(push(owner_, {adjustment("adj-2", "p-adj", 4.0004, "delivery")})[0]["status"], "applied");
  EXPECT_EQ(product("p-adj")["stock"], 9);  // 8 - 3 + 4, the delta kept to three decimals
}

TEST_F(ProductsTest, AnAdjustmentNeedsAProductANumberAndTheRightToRestock) {
  create("p-rules", 5);
  // A text delta, a null delta and an empty product uuid are each invalid with that field named in
  // errors. An adjustment for a product that does not exist is checked only as rejected.
  struct Case {
    json op;
    const char* field;
  } cases[] = {
      {adjustment("adj-bad-1", "p-rules", "two"), "delta"},
      {adjustment("adj-bad-2", "p-rules", nullptr), "delta"},
      {adjustment("adj-bad-4", "", 1), "product_uuid"},
  };
  for (const auto& c : cases) {
    const auto r = push(owner_, {c.op})[0];
    EXPECT_EQ(r["reason"], "invalid") << c.op.dump();
    EXPECT_TRUE(r["errors"].contains(c.field)) << c.op.dump();
  }
  EXPECT_EQ(push(owner_, {adjustment("adj-ghost", "no-such-product", 1)})[0]["status"], "rejected");

  auto cashier = sign_in(server(), kCashier, kCashierPassword);
  EXPECT_EQ(push(cashier, {adjustment("adj-cashier", "p-rules", 3, "delivery")})[0]["reason"], "forbidden");
  // The admin command grants restock to the cashier. The cashier then signs in again, so the next
  // push runs under a fresh session.
  server().admin({"permissions", "--email", kCashier, "--feature", "restock=true"});
  cashier = sign_in(server(), kCashier, kCashierPassword);
  EXPECT_EQ(push(cashier, {adjustment("adj-cashier-2", "p-rules", 3, "delivery")})[0]["status"], "applied");
  // 5 + 3 from the granted adjustment. The refused attempt before the grant moved nothing.
  EXPECT_EQ(product("p-rules")["stock"], 8);
}

}  // namespace
