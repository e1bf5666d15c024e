// Customer payments and statements over HTTP against a real server with the demo store.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "tests/support/server_suite.hpp"
#include "tests/support/session.hpp"
#include "tests/support/sync_ops.hpp"

using namespace tovik::testing;

namespace {

// The text of a PDF as pdftotext reads it (layout kept, so a row stays on one line).
std::string pdf_text(const std::filesystem::path& dir, const std::string& pdf) {
  // The bytes are written to one fixed file in the server's directory, so each call overwrites the
  // last statement; pdftotext then prints the text to standard output ("-"), which is read back
  // through the pipe.
  const auto file = dir / "statement.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  // The pclose deleter closes the pipe on every return path; if popen fails the text is empty, and
  // each later find check fails while printing that empty text.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      popen(("pdftotext -layout -enc UTF-8 " + file.string() + " -").c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  // Reads in 4096-byte chunks until fread returns 0, at end of output or on a read error.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

// Each test signs in as the owner and pushes operations through `push`, then reads the results
// back with `all_of` and `find_by`.
class ClientsTest : public OwnerSuite<ClientsTest> {
 protected:
  // Pushes one credit sale whose single line costs the whole total, so the sale leaves the full
  // amount owed; the date gets a fixed morning time, and only the first reply is returned.
  json credit_sale(const std::string& uuid, const std::string& client, double total, const std::string& date) {
    return push(owner_, {op("pos_sale", "upsert", uuid,
                            {{"client_uuid", client},
                             {"pos_method", "credit"},
                             {"payment_method", "credit"},
                             {"currency_code", "LYD"},
                             {"sold_at", date + "T10:00:00.000Z"},
                             {"items", {{{"name", "Goods"}, {"quantity", 1}, {"unit_price", total}}}},
                             {"subtotal", total},
                             {"tax", 0},
                             {"total", total}})})[0];
  }
  // Every payment is in LYD with the same paid_at, so tests differ only by client, amount and
  // method.
  static json payment(const std::string& client, double amount, const std::string& method = "cash") {
    return {{"client_uuid", client},
            {"currency_code", "LYD"},
            {"amount", amount},
            {"method", method},
            {"paid_at", "2026-03-05T10:00:00.000Z"}};
  }
  // Tests pass a sale's uuid here, so the invoice a credit sale creates is expected to share that
  // uuid.
  json invoice(const std::string& uuid) { return find_by(all_of(owner_, "invoice"), "uuid", uuid); }
};

// With 10 paid on a 30 debt, both replays must leave paid_amount at 10 rather than 20 or 30.
TEST_F(ClientsTest, APaymentSentAgainIsAppliedOnce) {
  ASSERT_EQ(push(owner_, {op("client", "upsert", "c-replay", {{"name", "Replay"}})})[0]["status"], "applied");
  ASSERT_EQ(credit_sale("s-replay", "c-replay", 30, "2026-03-01")["status"], "applied");
  const auto once = op("client_payment", "upsert", "pay-replay", payment("c-replay", 10));
  const auto first = push(owner_, {once})[0];
  ASSERT_EQ(first["status"], "applied") << first.dump();
  // The same operation (a lost reply), then the same payment under a new operation (a resend).
  const auto again = push(owner_, {once})[0];
  const auto resent = push(owner_, {op("client_payment", "upsert", "pay-replay", payment("c-replay", 10))})[0];
  for (const auto& reply : {again, resent}) {
    EXPECT_EQ(reply["status"], "applied");
    // An unchanged version shows that neither reply wrote the record a second time.
    EXPECT_EQ(reply["record"]["version"], first["record"]["version"]);
  }
  EXPECT_EQ(invoice("s-replay")["paid_amount"], 10.0);
  EXPECT_EQ(invoice("s-replay")["status"], "partially_paid");
}

TEST_F(ClientsTest, MoneyBeyondTheDebtIsKeptAsCreditAndTheStatementShowsIt) {
  ASSERT_EQ(push(owner_, {op("client", "upsert", "c-extra", {{"name", "Extra Payer"}})})[0]["status"], "applied");
  // The later-dated sale is pushed first, so ordering by date and ordering by arrival give
  // different results.
  const auto newer = credit_sale("s-newer", "c-extra", 12.5, "2026-03-02");
  const auto older = credit_sale("s-older", "c-extra", 7.5, "2026-03-01");
  ASSERT_EQ(newer["status"], "applied");
  ASSERT_EQ(older["status"], "applied");
  // Two devices collected the same debt offline: the second payment finds nothing owed.
  const auto first = push(owner_, {op("client_payment", "upsert", "pay-a", payment("c-extra", 20))})[0];
  // 20.004 comes back as 20.0, so amounts are kept to cents; the 20 owed (7.50 + 12.50) is already
  // settled, so all 20 stays unallocated.
  const auto second = push(owner_, {op("client_payment", "upsert", "pay-b", payment("c-extra", 20.004))})[0];
  ASSERT_EQ(first["status"], "applied") << first.dump();
  ASSERT_EQ(second["status"], "applied") << second.dump();
  EXPECT_EQ(first["record"]["unallocated"], 0.0);
  EXPECT_EQ(first["record"]["allocations"].size(), 2u);
  // Allocation runs oldest invoice first: 7.50 to s-older, then 12.50 to s-newer, leaving 0 over.
  EXPECT_EQ(first["record"]["allocations"][0]["invoice_uuid"], "s-older");
  EXPECT_EQ(second["record"]["amount"], 20.0);
  EXPECT_EQ(second["record"]["unallocated"], 20.0);
  for (const auto* uuid : {"s-older", "s-newer"}) EXPECT_EQ(invoice(uuid)["status"], "paid") << uuid;
  EXPECT_EQ(invoice("s-newer")["paid_amount"], 12.5);

  const auto reply = owner_.api("GET", "/clients/c-extra/statement/pdf?lang=en&currency=LYD");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("content-type"), "application/pdf");
  const auto text = pdf_text(server().dir(), reply.body);
  EXPECT_NE(text.find("Customer statement"), std::string::npos) << text;
  // The running balance: 7.50 and 20.00 owed, then paid down, then 20.00 in credit.
  for (const auto* figure : {"7.50", "20.00", "-20.00", "In credit"})
    EXPECT_NE(text.find(figure), std::string::npos) << figure << "\n" << text;
  // The older sale's number must appear before the newer one's, so statement rows follow sale
  // date, not push order.
  EXPECT_LT(text.find(older["record"]["invoice_number"].get<std::string>()),
            text.find(newer["record"]["invoice_number"].get<std::string>()));

  // An unknown client gets 404 instead of an empty statement.
  EXPECT_EQ(owner_.api("GET", "/clients/nobody/statement/pdf").status, 404);
  // Another currency has no entries.
  const auto usd =
      pdf_text(server().dir(), owner_.api("GET", "/clients/c-extra/statement/pdf?lang=en&currency=USD").body);
  EXPECT_NE(usd.find("No entries in this currency."), std::string::npos) << usd;
}

TEST_F(ClientsTest, AWalletPaymentDebitsTheWalletAndIsRefusedBeyondIt) {
  // Salma's wallet holds 20.00 in the demo store.
  const auto salma = find_by(all_of(owner_, "client"), "phone", "+218924567890");
  const auto uuid = salma["uuid"].get<std::string>();
  ASSERT_EQ(credit_sale("s-wallet", uuid, 50, "2026-03-01")["status"], "applied");

  // 20.01 is one cent above the 20.00 in the wallet, so this tests the exact boundary.
  const auto short_by_a_cent =
      push(owner_, {op("client_payment", "upsert", "pay-w1", payment(uuid, 20.01, "wallet"))})[0];
  EXPECT_EQ(short_by_a_cent["status"], "rejected");
  EXPECT_EQ(short_by_a_cent["message"], "Not enough wallet balance");
  // The refusal changes nothing: the invoice stays unpaid and the wallet stays whole.
  EXPECT_EQ(invoice("s-wallet")["paid_amount"], 0.0);
  EXPECT_EQ(find_by(all_of(owner_, "client"), "uuid", uuid)["wallet_balance"], 20.0);

  // Exactly the balance is accepted; 20 paid on the 50 invoice leaves it partially paid and the
  // wallet at 0.
  const auto paid = push(owner_, {op("client_payment", "upsert", "pay-w2", payment(uuid, 20, "wallet"))})[0];
  ASSERT_EQ(paid["status"], "applied") << paid.dump();
  EXPECT_EQ(find_by(all_of(owner_, "client"), "uuid", uuid)["wallet_balance"], 0.0);
  EXPECT_EQ(invoice("s-wallet")["paid_amount"], 20.0);
  EXPECT_EQ(invoice("s-wallet")["status"], "partially_paid");
}

}  // namespace
