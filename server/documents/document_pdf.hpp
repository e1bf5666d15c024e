#pragma once
// documents/: printable documents the server renders for the client (invoice and quotation
// PDFs), laid out right to left in Arabic and left to right in English.
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovik::documents {

// One invoice or quotation as it is printed.
struct DocumentPage {
  bool arabic = true;
  bool quotation = false;
  std::string business;
  // The letterhead under the business name, each printed only when known.
  std::string business_address;
  std::string business_phone;
  std::string business_tax_number;
  std::string business_register;
  std::string number;
  std::string date;
  std::string second_date;  // due date of an invoice, validity of a quotation
  std::string client;       // empty: the walk-in customer
  std::string client_phone;
  std::string client_address;
  std::string client_tax_number;
  std::string currency;
  struct Line {
    std::string name;
    double quantity = 0;
    double unit_price = 0;
  };
  std::vector<Line> lines;
  double subtotal = 0;
  double discount = 0;
  double tax = 0;
  double vat_percent = 0;  // 0: the rate is not known, only the tax amount is printed
  double total = 0;
  std::string notes;
  std::string terms;  // a quotation's
};

// The page built from a stored invoice or quotation record.
[[nodiscard]] DocumentPage page_of(const nlohmann::json& record, bool quotation, bool arabic,
                                   const std::string& business, const std::string& client);

// Adds the company's letterhead from its settings and the customer's details from their record.
void add_parties(DocumentPage& page, const nlohmann::json& settings, const nlohmann::json& client);

// Thrown when a page is still being drawn at its deadline.
class PastDeadline : public std::runtime_error {
 public:
  PastDeadline() : std::runtime_error("the document took too long to draw") {}
};

// An A4 PDF of the page, its notes going on over as many pages as they need. Throws
// PastDeadline at the deadline, std::runtime_error when the drawing library fails.
[[nodiscard]] std::string render_pdf(const DocumentPage& page, std::chrono::steady_clock::time_point deadline =
                                                                   std::chrono::steady_clock::time_point::max());

// The file name offered for the download: number and client, safe for any file system.
[[nodiscard]] std::string file_name(const DocumentPage& page);

}  // namespace tovik::documents
