// Products and stock adjustments. A product's stock is taken on create only; later it moves
// only through sales, invoices and adjustments, so edits on two devices never overwrite counts.
#include <cmath>

#include "sync/rules/access.hpp"
#include "sync/rules/domains.hpp"
#include "sync/rules/fields.hpp"
#include "sync/rules/locks.hpp"
#include "sync/rules/price_floor.hpp"

namespace tovik::sync::rules {

namespace {

// price_history is always dropped from the input. On an edit, stock is dropped too, so counts
// change only through moves. remember_prices then receives both the live and the merged data.
Stored product(Records& records, const Actor&, const std::string& uuid, json d, const Stored* live) {
  d.erase("price_history");
  if (live) {
    d.erase("stock");
    d = overlay(live->data, d);
    remember_prices(live->data, d);
  }
  Errors errors;
  errors.require_text(d, "name", "Enter the product's name.");
  // A missing price defaults to -1 and so fails, while a missing cost or alert defaults to 0 and
  // passes.
  if (number_or(d, "price", -1) < 0) errors.add("price", "The price must be zero or more.");
  if (number_or(d, "cost_price", 0) < 0) errors.add("cost_price", "The cost must be zero or more.");
  if (number_or(d, "stock_alert", 0) < 0) errors.add("stock_alert", "The alert must be zero or more.");
  // The length is counted in bytes, so text with multi-byte characters reaches the limit sooner.
  if (d.contains("sku") && d["sku"].is_string() && d["sku"].get<std::string>().size() > 60)
    errors.add("sku", "The SKU is at most 60 characters.");
  errors.throw_if_any();
  // Only on create: stock is taken from the input, or is 0 when it is missing.
  if (!live) d["stock"] = number_or(d, "stock", 0);
  return records.put("product", uuid, std::move(d));
}

Stored stock_adjustment(Records& records, const Actor&, const std::string& uuid, json d, const Stored*) {
  Errors errors;
  errors.require_text(d, "product_uuid", "Choose a product.");
  const auto delta = number(d, "delta");
  if (!delta) errors.add("delta", "The change of stock must be a number.");
  errors.throw_if_any();
  // Counts are kept to three decimals; a longer fraction would drift the stored stock.
  d["delta"] = std::round(*delta * 1000) / 1000;
  auto product = require_live(records, "product", d, "product_uuid", "That product does not exist.");
  const double stock = number_or(product.data, "stock", 0) + d["delta"].get<double>();
  product.data["stock"] = std::round(stock * 1000) / 1000;
  // The product is written before the adjustment, both through the same Records.
  records.put("product", product.uuid, product.data);
  return records.put("stock_adjustment", uuid, std::move(d));
}

}  // namespace

std::vector<Entity> stock() {
  return {
      {.name = "product",
       .kind = "product",
       .pulled = true,
       .create_once = false,
       .may_upsert = owner,
       .may_delete = owner,
       .upsert = product,
       .forbidden = "Only the owner can add, change or remove products."},
      {.name = "stock_adjustment",
       .kind = "stock_adjustment",
       .pulled = false,
       .create_once = true,
       .may_upsert = restocking,
       .may_delete = restocking,
       .upsert = stock_adjustment,
       .check_delete = recorded},
  };
}

}  // namespace tovik::sync::rules
