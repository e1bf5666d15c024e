#pragma once
// documents/: a customer's statement of account in one currency: invoices, payments and returns in
// date order with the running balance, as an A4 PDF.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovik::documents {

struct StatementRow {
  std::string date;
  enum class Kind { invoice, paid_at_sale, payment, refund } kind = Kind::invoice;
  std::string reference;  // document number, or the payment's own reference
  std::string method;     // how a payment was made
  double debit = 0;
  double credit = 0;
  double balance = 0;  // after this row; below zero the customer is in credit
};

struct Statement {
  bool arabic = true;
  std::string business;
  std::string client;
  std::string currency;
  std::string printed_on;
  std::vector<StatementRow> rows;
  double balance = 0;
};

// The statement from the customer's stored records, those of `currency` only (a record without a
// currency is in `base`). An invoice counts once it is issued (not a draft, under review or
// cancelled); what was paid on it beyond the payments and returns shows as paid at the sale.
[[nodiscard]] Statement statement_of(const std::vector<nlohmann::json>& invoices,
                                     const std::vector<nlohmann::json>& payments,
                                     const std::vector<nlohmann::json>& returns, const std::string& currency,
                                     const std::string& base);

// An A4 PDF of the statement. Throws std::runtime_error when the drawing library fails.
[[nodiscard]] std::string render_statement_pdf(const Statement& statement);

}  // namespace tovik::documents
