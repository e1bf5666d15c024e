// Payables and their payments over HTTP against a real server with the demo store.
#include <gtest/gtest.h>

#include "tests/support/server_suite.hpp"
#include "tests/support/session.hpp"
#include "tests/support/sync_ops.hpp"

using namespace tovik::testing;

namespace {

// Checks payables and their payments through sync pushes by the owner. create pushes a payable in
// USD and returns the applied record. payment builds a payable_payment operation whose reference
// is derived from its uuid. payable reads the row back from a full pull. The tests show that a
// payment sent twice counts once, that amounts are rounded to cents, and that a payment larger
// than what is left is refused. They also show that an edit may not lower the total below what is
// paid or change the currency, and that paid_amount, status and payments stay under the server's
// control.
class PayablesTest : public OwnerSuite<PayablesTest> {
 protected:
  // Reads the whole payable list on each call, so every check sees the state after the latest
  // push.
  json payable(const std::string& uuid) { return find_by(all_of(owner_, "payable"), "uuid", uuid); }
  json create(const std::string& uuid, double total) {
    const auto verdict = push(owner_, {op("payable", "upsert", uuid,
                                          {{"creditor_name", "Atlas Foods"},
                                           {"currency_code", "USD"},
                                           {"total_amount", total},
                                           {"due_date", "2026-03-31"}})})[0];
    // A helper returning a value cannot ASSERT, so a failed create is reported here and the test
    // carries on.
    EXPECT_EQ(verdict["status"], "applied") << verdict.dump();
    return verdict["record"];
  }
  json payment(const std::string& payable_uuid, const std::string& uuid, double amount) {
    // The TRX-<uuid> reference lets a test tell payments apart inside the payable's payments list.
    return op("payable_payment", "upsert", uuid,
              {{"payable_uuid", payable_uuid},
               {"amount", amount},
               {"method", "bank_transfer"},
               {"reference", "TRX-" + uuid},
               {"paid_at", "2026-03-30T09:00:00.000Z"}});
  }
};

TEST_F(PayablesTest, APaymentSentTwiceCountsOnceAndThePullCarriesEveryPayment) {
  create("pay-a", 100);
  const auto first = payment("pay-a", "pp-a1", 60);
  ASSERT_EQ(push(owner_, {first})[0]["status"], "applied");
  // The same operation again (its reply was lost), and the same payment under a new operation.
  EXPECT_EQ(push(owner_, {first})[0]["status"], "applied");
  // A fresh op() for the same payment uuid is a new operation carrying the same payment.
  // paid_amount staying at 60 shows the payment is matched by its uuid and not applied again.
  EXPECT_EQ(push(owner_, {payment("pay-a", "pp-a1", 60)})[0]["status"], "applied");
  auto row = payable("pay-a");
  EXPECT_EQ(row["paid_amount"], 60.0);
  EXPECT_EQ(row["status"], "partial");

  // 39.996 is stored as 40.00. 60 + 40 then meets the total of 100 exactly and moves status from
  // partial to paid.
  ASSERT_EQ(push(owner_, {payment("pay-a", "pp-a2", 39.996)})[0]["status"], "applied");
  row = payable("pay-a");
  EXPECT_EQ(row["paid_amount"], 100.0);
  EXPECT_EQ(row["status"], "paid");
  ASSERT_EQ(row["payments"].size(), 2u) << row.dump();
  // The checks expect pp-a2, pushed last, at index 0 and pp-a1 at index 1.
  EXPECT_EQ(row["payments"][0]["amount"], 40.0);
  EXPECT_EQ(row["payments"][0]["reference"], "TRX-pp-a2");
  EXPECT_EQ(row["payments"][1]["method"], "bank_transfer");
  // Payments are pushed only: the pull never lists them as records of their own.
  EXPECT_TRUE(all_of(owner_, "payable_payment").empty());
}

TEST_F(PayablesTest, APaymentBeyondWhatIsOwedIsRefusedAndChangesNothing) {
  create("pay-b", 50);
  ASSERT_EQ(push(owner_, {payment("pay-b", "pp-b1", 30)})[0]["status"], "applied");
  // Two devices paid offline: the second payment exceeds what is left.
  const auto late = push(owner_, {payment("pay-b", "pp-b2", 20.01), payment("pay-b", "pp-b3", 20)});
  // Within one push, 20.01 exceeds the remaining 50 − 30 = 20 and is rejected on its own, while
  // the next operation of exactly 20 still applies. Each operation is judged against the state the
  // earlier ones left.
  EXPECT_EQ(late[0]["status"], "rejected");
  EXPECT_EQ(late[0]["reason"], "invalid");
  EXPECT_EQ(late[1]["status"], "applied");
  const auto row = payable("pay-b");
  EXPECT_EQ(row["paid_amount"], 50.0);
  EXPECT_EQ(row["status"], "paid");
  EXPECT_EQ(row["payments"].size(), 2u);
  // Once the payable is fully paid, even 0.01 is more than is owed. A payment naming a payable
  // that does not exist is invalid as well.
  EXPECT_EQ(push(owner_, {payment("pay-b", "pp-b4", 0.01)})[0]["reason"], "invalid");
  EXPECT_EQ(push(owner_, {payment("pay-missing", "pp-b5", 1)})[0]["reason"], "invalid");
}

TEST_F(PayablesTest, TheTotalNeverDropsBelowWhatIsPaidAndTheCurrencyStays) {
  const auto created = create("pay-c", 100);
  EXPECT_EQ(created["paid_amount"], 0.0);
  EXPECT_EQ(created["status"], "open");
  ASSERT_EQ(push(owner_, {payment("pay-c", "pp-c1", 100)})[0]["status"], "applied");
  // Each edit must carry the payable's current version, so the loop re-reads the version after
  // every case, whether refused or applied.
  auto version = payable("pay-c")["version"];

  struct Case {
    const char* what;
    json data;
    const char* verdict;
    const char* status;  // after the edit, when applied
  };
  // Cases run in order and build on each other. Raising the total to 150 with 100 paid makes the
  // row partial. 100.004 then rounds back to 100 and reads as paid again. The currency case keeps
  // the total at 100, so only the currency change is refused.
  const std::vector<Case> cases = {
      {"total below what is paid", {{"creditor_name", "Atlas Foods"}, {"total_amount", 99.99}}, "rejected", "paid"},
      {"another currency", {{"currency_code", "LYD"}, {"total_amount", 100}}, "rejected", "paid"},
      {"total raised: owed again", {{"creditor_name", "Atlas Foods"}, {"total_amount", 150}}, "applied", "partial"},
      {"total back to what is paid", {{"total_amount", 100.004}, {"currency_code", "USD"}}, "applied", "paid"},
  };
  for (const auto& c : cases) {
    const auto verdict = push(owner_, {op("payable", "upsert", "pay-c", c.data, version)})[0];
    EXPECT_EQ(verdict["status"], c.verdict) << c.what << ": " << verdict.dump();
    const auto row = payable("pay-c");
    EXPECT_EQ(row["status"], c.status) << c.what;
    EXPECT_EQ(row["paid_amount"], 100.0) << c.what;
    EXPECT_EQ(row["currency_code"], "USD") << c.what;
    version = row["version"];
  }
  // Paid amounts and payments are the server's, whatever a device sends.
  const auto forged =
      push(owner_, {op("payable", "upsert", "pay-c",
                       {{"paid_amount", 0}, {"status", "open"}, {"payments", json::array()}}, version)})[0];
  // The forged fields are ignored rather than refused: the push applies, and the record keeps 100
  // paid and its one payment.
  EXPECT_EQ(forged["status"], "applied");
  EXPECT_EQ(forged["record"]["paid_amount"], 100.0);
  EXPECT_EQ(forged["record"]["payments"].size(), 1u);
}

}  // namespace
