// Invoice and quotation PDFs, and the customer display, over HTTP against a real server.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/support/server_suite.hpp"
#include "tests/support/session.hpp"
#include "tests/support/sync_ops.hpp"

using namespace tovik::testing;

namespace {

// The text of a PDF as pdftotext reads it.
std::string pdf_text(const std::filesystem::path& dir, const std::string& pdf) {
  // A file name of its own and no -layout: these checks look for words and figures, not whole
  // rows.
  const auto file = dir / "document.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  // The pclose deleter closes the pipe on every path; an empty string comes back if popen fails.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("pdftotext -enc UTF-8 " + file.string() + " -").c_str(), "r"),
                                             pclose);
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

// Pairing needs no sign-in: the tablet is a bare client that sends only the code as JSON.
Reply pair(const HttpClient& tablet, const std::string& code) {
  return tablet.request("POST", "/display/pair", json({{"code", code}}).dump(), {{"Content-Type", "application/json"}});
}

// The display code lifetime is cut to 2 seconds so the expiry step need not wait long.
class DocumentsTest : public OwnerSuite<DocumentsTest> {
 public:
  // These arguments are added to this suite's server command line.
  static std::vector<std::string> server_args() { return {"--display-code-seconds", "2"}; }
};

TEST_F(DocumentsTest, AnInvoicePdfCarriesItsNumberCustomerAndTotalUnderItsName) {
  const auto huda = find_by(all_of(owner_, "client"), "phone", "+218926789012");
  const auto saved =
      push(owner_, {op("invoice", "upsert", "doc-inv-1",
                       {{"client_uuid", huda["uuid"]},
                        {"currency_code", "LYD"},
                        {"invoice_date", "2026-12-10"},
                        {"due_date", "2026-12-31"},
                        {"items", {{{"name", "Ceramic tiles"}, {"quantity", 30}, {"unit_price", 41.15}}}},
                        {"subtotal", 1234.5},
                        {"tax", 0},
                        {"total", 1234.5}})})[0];
  ASSERT_EQ(saved["status"], "applied") << saved.dump();
  // The number is given by the server, so later checks build their expected text from the reply.
  const auto number = saved["record"]["invoice_number"].get<std::string>();

  const auto reply = owner_.api("GET", "/invoices/doc-inv-1/pdf");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("content-type"), "application/pdf");
  // rfind at position 0 is a starts-with check on the PDF header.
  EXPECT_EQ(reply.body.rfind("%PDF-", 0), 0u);
  const auto disposition = reply.header("content-disposition");
  // The client's page reads the name across origins.
  EXPECT_NE(reply.header("access-control-expose-headers").find("Content-Disposition"), std::string::npos);
  // The plain filename carries only the number; the customer's name travels in the UTF-8 filename*
  // form below it.
  EXPECT_NE(disposition.find("filename=\"" + number + ".pdf\""), std::string::npos) << disposition;
  // "INV-… هدى الزوي.pdf", percent-encoded as UTF-8.
  EXPECT_NE(disposition.find("filename*=UTF-8''" + number + "%20%D9%87%D8%AF%D9%89%20"), std::string::npos)
      << disposition;

  const auto text = pdf_text(server().dir(), reply.body);
  EXPECT_NE(text.find(number), std::string::npos) << text;
  // 30 × 41.15 = 1234.5, printed with a thousands separator and two decimals.
  EXPECT_NE(text.find("1,234.50"), std::string::npos) << text;
  // The Arabic name comes out as letters, in one order or the other.
  EXPECT_TRUE(text.find("هدى") != std::string::npos || text.find("ىده") != std::string::npos) << text;

  // With lang=en the heading reads "Invoice" followed by the number, and the due date gets its
  // English label.
  const auto english = pdf_text(server().dir(), owner_.api("GET", "/invoices/doc-inv-1/pdf?lang=en").body);
  EXPECT_NE(english.find("Invoice " + number), std::string::npos) << english;
  EXPECT_NE(english.find("Due date"), std::string::npos);
}

TEST_F(DocumentsTest, AQuotationPdfAndUnknownDocuments) {
  const auto client = find_by(all_of(owner_, "client"), "phone", "+218917890123");
  const auto saved = push(owner_, {op("quotation", "upsert", "doc-quo-1",
                                      {{"client_uuid", client["uuid"]},
                                       {"quotation_date", "2026-12-10"},
                                       {"valid_until", "2027-01-10"},
                                       {"items", {{{"name", "Paint"}, {"quantity", 2}, {"unit_price", 12.5}}}},
                                       {"subtotal", 25},
                                       {"tax", 0},
                                       {"total", 25}})})[0];
  ASSERT_EQ(saved["status"], "applied") << saved.dump();
  const auto number = saved["record"]["quotation_number"].get<std::string>();
  // Quotations have their own number series, starting with "QUO-".
  EXPECT_EQ(number.rfind("QUO-", 0), 0u);
  const auto reply = owner_.api("GET", "/quotations/doc-quo-1/pdf?lang=en");
  ASSERT_EQ(reply.status, 200);
  const auto text = pdf_text(server().dir(), reply.body);
  EXPECT_NE(text.find("Quotation " + number), std::string::npos) << text;
  EXPECT_NE(text.find("Valid until"), std::string::npos);

  // An unknown uuid gets 404 instead of an empty document.
  EXPECT_EQ(owner_.api("GET", "/invoices/no-such-invoice/pdf").status, 404);
  // An invoice's uuid is not a quotation's.
  EXPECT_EQ(owner_.api("GET", "/quotations/doc-inv-1/pdf").status, 404);
}

TEST_F(DocumentsTest, ThePdfShowsTheDiscountTheVatRateAndAQuotationsTerms) {
  const auto client = find_by(all_of(owner_, "client"), "phone", "+218917890123");
  // Both documents share these lines: 2 × 50 = 100 before discount.
  const json items = {{{"name", "Paint"}, {"quantity", 2}, {"unit_price", 50}}};
  // Quotation: 100 − 10 = 90, and 15% of 90 is 13.50, so the total is 103.50; invoice: 100 − 20 =
  // 80, and a 10% VAT entry gives 8, so the total is 88.
  const auto saved = push(owner_, {op("quotation", "upsert", "doc-quo-vat",
                                      {{"client_uuid", client["uuid"]},
                                       {"quotation_date", "2026-12-10"},
                                       {"items", items},
                                       {"subtotal", 100},
                                       {"discount_amount", 10},
                                       {"tax_rate", 15},
                                       {"tax", 13.5},
                                       {"total", 103.5},
                                       {"terms", "Half paid on order"}}),
                                   op("invoice", "upsert", "doc-inv-vat",
                                      {{"client_uuid", client["uuid"]},
                                       {"invoice_date", "2026-12-10"},
                                       {"due_date", "2026-12-31"},
                                       {"items", items},
                                       {"subtotal", 100},
                                       {"discount_amount", 20},
                                       {"taxes", {{{"name", "VAT"}, {"type", "percentage"}, {"value", 10}}}},
                                       {"tax", 8},
                                       {"total", 88}})});
  // Both operations go in one push, and every reply must be applied.
  for (const auto& s : saved) ASSERT_EQ(s["status"], "applied") << s.dump();

  // Each case pairs a PDF path with the strings its extracted text must contain.
  struct Case {
    const char* path;
    std::vector<std::string> printed;
  };
  for (const auto& [path, printed] :
       {Case{"/quotations/doc-quo-vat/pdf?lang=en",
             {"Discount", "-10.00", "Tax (15%)", "13.50", "103.50", "Terms", "Half paid on order"}},
        Case{"/invoices/doc-inv-vat/pdf?lang=en", {"Discount", "-20.00", "Tax (10%)", "8.00", "88.00"}},
        // pdftotext splits some Arabic words, so the Arabic page is checked by what it does not split.
        Case{"/quotations/doc-quo-vat/pdf?lang=ar", {"الخصم", "-10.00", "Half paid on order"}}}) {
    const auto reply = owner_.api("GET", path);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto text = pdf_text(server().dir(), reply.body);
    // Each missing string is reported on its own with the whole text, so one failure does not hide
    // the others.
    for (const auto& want : printed)
      EXPECT_NE(text.find(want), std::string::npos) << path << " lacks " << want << "\n" << text;
  }
}

TEST_F(DocumentsTest, ThePdfCarriesTheLetterheadTheCustomersDetailsAndTheCurrency) {
  const auto huda = find_by(all_of(owner_, "client"), "phone", "+218926789012");
  // USD is chosen so that the currency printed must come from the invoice, not the store's usual
  // LYD.
  const auto saved = push(owner_, {op("invoice", "upsert", "doc-inv-head",
                                      {{"client_uuid", huda["uuid"]},
                                       {"currency_code", "USD"},
                                       {"invoice_date", "2026-12-10"},
                                       {"due_date", "2026-12-31"},
                                       {"items", {{{"name", "Tiles"}, {"quantity", 1}, {"unit_price", 40}}}},
                                       {"subtotal", 40},
                                       {"tax", 0},
                                       {"total", 40}})})[0];
  ASSERT_EQ(saved["status"], "applied") << saved.dump();
  const auto text = pdf_text(server().dir(), owner_.api("GET", "/invoices/doc-inv-head/pdf?lang=en").body);
  // Letterhead lines from the company's details, the customer's phone, and the total followed by
  // its currency code.
  for (const std::string want : {"Omar Al-Mukhtar St, Tripoli", "Phone: +218 21 444 0000", "Tax number: TX-40012",
                                 "Commercial register 30512", "Currency", "USD", "+218926789012", "40.00 USD"})
    EXPECT_NE(text.find(want), std::string::npos) << "lacks " << want << "\n" << text;
  // The register is printed as the company wrote it, with no second label before it.
  EXPECT_EQ(text.find("register: Commercial register"), std::string::npos) << text;
}

TEST_F(DocumentsTest, TextsLongerThanADocumentPrintsAreRefusedOnSave) {
  const auto client = find_by(all_of(owner_, "client"), "phone", "+218917890123");
  // update replaces top-level keys, so an "items" in extra replaces the default line instead of
  // adding to it.
  const auto save = [&](const std::string& entity, const std::string& uuid, const json& extra) {
    json d = {{"client_uuid", client["uuid"]},
              {"due_date", "2026-12-31"},
              {"items", {{{"name", "Paint"}, {"quantity", 1}, {"unit_price", 10}}}},
              {"subtotal", 10},
              {"total", 10}};
    d.update(extra);
    return push(owner_, {op(entity, "upsert", uuid, d)})[0];
  };
  std::string arabic;
  // The limit counts characters, not bytes: 5000 two-byte letters pass, and one more character is
  // refused.
  for (int i = 0; i < 5000; ++i) arabic += "ب";  // 5000 characters in 10000 bytes
  // Limits are tried at both sides: a 255-character line name is saved and 256 is refused; 5001
  // characters of terms are refused.
  const struct {
    const char* entity;
    json extra;
    const char* refusal;  // nullptr: saved
  } cases[] = {
      {"invoice", {{"notes", arabic}}, nullptr},
      {"invoice", {{"notes", arabic + "x"}}, "The notes are longer than 5000 characters."},
      {"invoice",
       {{"items", {{{"name", std::string(256, 'n')}, {"quantity", 1}, {"unit_price", 10}}}}},
       "A line's name is longer than 255 characters."},
      {"quotation", {{"terms", std::string(5001, 't')}}, "The terms are longer than 5000 characters."},
      {"quotation", {{"items", {{{"name", std::string(255, 'n')}, {"quantity", 1}, {"unit_price", 10}}}}}, nullptr},
  };
  // The counter gives every case its own uuid (long-1 to long-5), so no case updates one saved
  // before it.
  int n = 0;
  for (const auto& c : cases) {
    const auto verdict = save(c.entity, "long-" + std::to_string(++n), c.extra);
    // substr keeps the failure output short when the reply echoes the 10000-byte notes.
    EXPECT_EQ(verdict["status"], c.refusal ? "rejected" : "applied") << n << ": " << verdict.dump().substr(0, 300);
    if (c.refusal) {
      EXPECT_EQ(verdict["message"], c.refusal) << n;
    }
  }
}

TEST_F(DocumentsTest, LongNotesGoOnOverPagesWithEveryLinePrinted) {
  const auto client = find_by(all_of(owner_, "client"), "phone", "+218917890123");
  std::string notes;
  // Lines N1001 to N1800 all have four digits, so a search for one line cannot match inside
  // another.
  for (int i = 1; i <= 800; ++i) notes += "N" + std::to_string(1000 + i) + "\n";
  const auto saved = push(owner_, {op("invoice", "upsert", "doc-long-notes",
                                      {{"client_uuid", client["uuid"]},
                                       {"due_date", "2026-12-31"},
                                       {"notes", notes},
                                       {"items", {{{"name", "Paint"}, {"quantity", 1}, {"unit_price", 10}}}},
                                       {"subtotal", 10},
                                       {"total", 10}})})[0];
  ASSERT_EQ(saved["status"], "applied") << saved.dump().substr(0, 300);
  const auto reply = owner_.api("GET", "/invoices/doc-long-notes/pdf?lang=en");
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 300);
  const auto text = pdf_text(server().dir(), reply.body);
  // ASSERT stops at the first missing line instead of reporting hundreds.
  for (int i = 1; i <= 800; ++i)
    ASSERT_NE(text.find("N" + std::to_string(1000 + i)), std::string::npos) << "line " << i << " is on no page";
  // 800 lines take many pages, each numbered.
  EXPECT_NE(text.find("Page 15"), std::string::npos);
}

TEST_F(DocumentsTest, ACustomerDisplayPairsOnceAndFollowsItsTill) {
  auto till = sign_in(server(), kCashier, kCashierPassword);
  const auto code_reply = till.api("POST", "/pos/display/code");
  ASSERT_EQ(code_reply.status, 200) << code_reply.body;
  const auto code = code_reply.json_body()["code"].get<std::string>();
  // A code is eight characters, the length the guessing test copies.
  EXPECT_EQ(code.size(), 8u);
  EXPECT_NE(code_reply.json_body()["url"].get<std::string>().find("/display"), std::string::npos);

  // The tablet has no session; after pairing, only the returned token identifies it.
  HttpClient tablet(server().port());
  EXPECT_EQ(tablet.request("GET", "/display").status, 200);
  const auto paired = pair(tablet, code);
  ASSERT_EQ(paired.status, 200) << paired.body;
  const auto token = paired.json_body()["token"].get<std::string>();
  // One pairing per code.
  EXPECT_EQ(pair(tablet, code).status, 410);

  // Each call reads the display state afresh with the token in the query string.
  const auto state = [&] { return tablet.request("GET", "/display/state?token=" + token).json_body(); };
  EXPECT_EQ(state()["state"]["status"], "idle");
  const json cart = {{"status", "cart"},
                     {"lines", {{{"name", "Milk"}, {"qty", 2}, {"price", 4.5}, {"total", 9}}}},
                     {"total", 9},
                     {"currency", "LYD"}};
  ASSERT_EQ(till.api("POST", "/pos/display/push", cart).status, 200);
  // The display returns the pushed cart exactly as the till sent it.
  EXPECT_EQ(state()["state"], cart);
  // Another till's pushes do not reach this display.
  auto other = sign_in(server(), kCashier, kCashierPassword, "till 2");
  ASSERT_EQ(other.api("POST", "/pos/display/push", {{"status", "idle"}}).status, 200);
  EXPECT_EQ(state()["state"], cart);
  // An unknown token gets 401, not the state of some display.
  EXPECT_EQ(tablet.request("GET", "/display/state?token=forged").status, 401);

  // Codes expire (this server gives them two seconds).
  const auto late = till.api("POST", "/pos/display/code").json_body()["code"].get<std::string>();
  // 3100 ms is well past the 2-second lifetime set by server_args.
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  EXPECT_EQ(pair(tablet, late).status, 410);
}

// Two request threads: before PDFs had threads of their own, two renders held them both.
class PdfThreadsTest : public OwnerSuite<PdfThreadsTest> {
 public:
  // With only two request threads, two long renders would fill every thread if PDFs used them.
  static std::vector<std::string> server_args() { return {"--threads", "2"}; }
};

TEST_F(PdfThreadsTest, TheServerAnswersWhilePdfsAreDrawn) {
  const auto client = find_by(all_of(owner_, "client"), "phone", "+218917890123");
  json items = json::array();
  // 3000 lines with 200 padding characters each (names stay under 255), plus about 4900 characters
  // of notes just under the 5000 limit, give a PDF slow enough to draw.
  for (int i = 0; i < 3000; ++i)
    items.push_back(
        {{"name", "Item " + std::to_string(i) + std::string(200, 'w')}, {"quantity", 1}, {"unit_price", 1}});
  std::string notes;
  while (notes.size() < 4900) notes += "A note line that goes on\n";
  ASSERT_EQ(push(owner_, {op("invoice", "upsert", "doc-heavy",
                             {{"client_uuid", client["uuid"]},
                              {"due_date", "2026-12-31"},
                              {"items", items},
                              {"notes", notes}})})[0]["status"],
            "applied");
  std::atomic<int> drawn{0};
  std::vector<std::thread> readers;
  // Both readers start at once, one render for each request thread.
  for (int i = 0; i < 2; ++i)
    readers.emplace_back([&] {
      if (owner_.api("GET", "/invoices/doc-heavy/pdf").status == 200) ++drawn;
    });
  // The pause lets both renders begin before the status request is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  HttpClient anyone(server().port());
  EXPECT_EQ(anyone.request("GET", "/api/status").status, 200);
  // No PDF may have finished yet, so the status answer shows requests are served while the renders
  // run.
  EXPECT_EQ(drawn.load(), 0) << "the status came only after a PDF";
  for (auto& t : readers) t.join();
  // Both renders must still finish with 200 after the status has been answered.
  EXPECT_EQ(drawn.load(), 2);
}

// A server of its own: the wrong tries below use up this address's allowance.
class DisplayPairingLimitTest : public ServerSuite<DisplayPairingLimitTest> {};

// The server itself issues the real code; a guess equal to it is skipped so that every try counted
// is a wrong one.
TEST_F(DisplayPairingLimitTest, GuessingCodesIsStoppedBeforeItCanFindOne) {
  auto till = sign_in(server(), kCashier, kCashierPassword);
  const auto code = till.api("POST", "/pos/display/code").json_body()["code"].get<std::string>();
  HttpClient tablet(server().port());
  // Malformed and wrong codes alike count as tries.
  const std::vector<std::string> guesses = {"",         "1234",     "abcdefgh", "0000000000000", "00000000",
                                            "00000001", "00000002", "00000003", "00000004",      "00000005"};
  for (const auto& guess : guesses)
    if (guess != code) {
      // Malformed codes get the same 410 as wrong ones, so a reply tells a guesser nothing about
      // the format.
      EXPECT_EQ(pair(tablet, guess).status, 410) << guess;
    }
  // One more wrong try after the ten before it hits the limit and gets 429 with a message for the
  // user.
  const auto stopped = pair(tablet, "00000006");
  EXPECT_EQ(stopped.status, 429);
  EXPECT_EQ(stopped.json_body()["message"],
            "Too many wrong codes. Wait a few minutes, then type the code shown at the till.");
  // Even the right code waits: a search cannot go on by luck.
  EXPECT_EQ(pair(tablet, code).status, 429);
}

}  // namespace
