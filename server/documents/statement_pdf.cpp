/*
 * Turns a customer's stored invoices, payments and returns into statement rows and draws them as a
 * paginated table. statement_of keeps one currency's records and gathers every entry as whole-cent
 * debits and credits with a rank within its day. It sorts them by day and then runs the balance.
 * An invoice's paid amount not explained by allocations or returns becomes a paid-at-sale credit.
 * render_statement_pdf draws the header, the customer fields, the table head and one line per row,
 * repeating header and head on each new page, and ends with the final balance.
 */
#include "documents/statement_pdf.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "documents/pdf_canvas.hpp"

namespace tovik::documents {

namespace {

using nlohmann::json;

// One language's wording: the two tables below list their strings in exactly this member order.
// methods maps a payment method code to its label.
struct Labels {
  const char *title, *customer, *currency, *printed, *date, *entry, *debit, *credit, *balance, *invoice, *paid_at_sale,
      *payment, *refund, *due, *in_credit, *nothing, *page;
  std::map<std::string, std::string> methods;
};
const Labels kArabic{
    "كشف حساب عميل",
    "العميل",
    "العملة",
    "تاريخ الكشف",
    "التاريخ",
    "البيان",
    "مدين",
    "دائن",
    "الرصيد",
    "فاتورة",
    "مدفوع عند البيع",
    "دفعة",
    "مرتجع",
    "الرصيد المستحق",
    "رصيد دائن للعميل",
    "لا توجد حركات بهذه العملة.",
    "صفحة",
    {{"cash", "نقدًا"}, {"card", "بطاقة"}, {"transfer", "تحويل"}, {"wallet", "محفظة"}, {"credit", "آجل"}}};
const Labels kEnglish{
    "Customer statement",
    "Customer",
    "Currency",
    "Printed on",
    "Date",
    "Entry",
    "Debit",
    "Credit",
    "Balance",
    "Invoice",
    "Paid at sale",
    "Payment",
    "Return",
    "Balance due",
    "In credit",
    "No entries in this currency.",
    "Page",
    {{"cash", "Cash"}, {"card", "Card"}, {"transfer", "Transfer"}, {"wallet", "Wallet"}, {"credit", "Credit"}}};

// Lenient reads: a missing key or a value of another type gives an empty string here and zero
// below.
std::string text_of(const json& d, const char* key) {
  const auto it = d.find(key);
  return it != d.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double number_of(const json& d, const char* key) {
  const auto it = d.find(key);
  return it != d.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Whole cents, so that sums and the running balance carry no float drift.
long long cents(double value) { return std::llround(value * 100); }

StatementRow row_of(std::string date, StatementRow::Kind kind, std::string reference = {}) {
  StatementRow row;
  row.date = std::move(date);
  row.kind = kind;
  row.reference = std::move(reference);
  return row;
}

// Any other status counts as issued, including an empty or missing one.
bool issued(const json& invoice) {
  const auto status = text_of(invoice, "status");
  return status != "draft" && status != "pending_review" && status != "cancelled";
}

}  // namespace

Statement statement_of(const std::vector<json>& invoices, const std::vector<json>& payments,
                       const std::vector<json>& returns, const std::string& currency, const std::string& base) {
  // A record whose currency_code is missing or empty counts as being in base.
  auto in_currency = [&](const json& d) {
    const auto code = text_of(d, "currency_code");
    return (code.empty() ? base : code) == currency;
  };
  // What payments and returns put on each invoice; the rest of its paid amount came with the sale.
  std::map<std::string, long long> explained;
  // order ranks the kinds within one day: invoice 0, paid at sale 1, payment 2, return 3.
  struct Entry {
    StatementRow row;
    long long debit = 0, credit = 0;
    int order = 0;
  };
  std::vector<Entry> entries;
  for (const auto& pay : payments) {
    if (!in_currency(pay)) continue;
    // Allocations count under their invoice whether or not that invoice is kept below.
    if (const auto it = pay.find("allocations"); it != pay.end() && it->is_array())
      for (const auto& part : *it)
        if (part.is_object()) explained[text_of(part, "invoice_uuid")] += cents(number_of(part, "amount"));
    // The first ten characters of the timestamp, its YYYY-MM-DD day, which plain string comparison
    // orders by date.
    auto row = row_of(text_of(pay, "paid_at").substr(0, 10), StatementRow::Kind::payment, text_of(pay, "reference"));
    row.method = text_of(pay, "method");
    entries.push_back({row, 0, cents(number_of(pay, "amount")), 2});
  }
  // A std::map, so invoices are later visited in uuid order.
  std::map<std::string, const json*> by_uuid;
  for (const auto& inv : invoices)
    if (in_currency(inv) && issued(inv)) by_uuid[text_of(inv, "uuid")] = &inv;
  for (const auto& ret : returns) {
    const auto invoice = text_of(ret, "invoice_uuid");
    // Returns are not filtered by currency themselves; they follow their invoice. One for an
    // invoice not kept here (another currency, not issued or unknown) adds neither a row nor an
    // explained amount.
    if (!by_uuid.contains(invoice)) continue;
    const auto credited = cents(number_of(ret, "credited"));
    explained[invoice] += credited;
    entries.push_back(
        {row_of(text_of(ret, "created_at").substr(0, 10), StatementRow::Kind::refund, text_of(ret, "number")), 0,
         credited, 3});
  }
  for (const auto& [uuid, inv] : by_uuid) {
    const auto date = text_of(*inv, "invoice_date").substr(0, 10);
    auto number = text_of(*inv, "invoice_number");
    if (number.empty()) number = text_of(*inv, "offline_reference");
    entries.push_back({row_of(date, StatementRow::Kind::invoice, number), cents(number_of(*inv, "total")), 0, 0});
    // Worked: paid_amount 60.00, with 40.00 explained by allocations and returns, leaves 2000
    // cents paid at sale. If they explain all of it or more, no row is added.
    const auto at_sale = cents(number_of(*inv, "paid_amount")) - explained[uuid];
    if (at_sale > 0) entries.push_back({row_of(date, StatementRow::Kind::paid_at_sale, number), 0, at_sale, 1});
  }
  // By date; on one day the invoice comes before what paid it.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // stable_sort keeps the push order on ties: payments as given, then returns, then invoices by
    // uuid.
    return a.row.date != b.row.date ? a.row.date < b.row.date : a.order < b.order;
  });
  Statement out;
  out.currency = currency;
  // Summed in cents and turned into amounts only for the rows. Worked: on one day, invoice 100.00,
  // paid at sale 20.00 and payment 40.00 give 10000, 8000 and 4000 cents, ending at 40.00 due.
  long long balance = 0;
  for (auto& e : entries) {
    balance += e.debit - e.credit;
    e.row.debit = static_cast<double>(e.debit) / 100;
    e.row.credit = static_cast<double>(e.credit) / 100;
    e.row.balance = static_cast<double>(balance) / 100;
    out.rows.push_back(std::move(e.row));
  }
  out.balance = static_cast<double>(balance) / 100;
  return out;
}

std::string render_statement_pdf(const Statement& s) {
  const Labels& l = s.arabic ? kArabic : kEnglish;
  PdfCanvas paint(std::string(l.title) + " " + s.client, s.arabic);
  // inner is 499.28 points, so the entry column is 181.28 wide and the three 82-point money
  // columns end at 547.28, the end margin.
  const double inner = kWidth - 2 * kMargin;
  // Columns from the start edge: date, entry, debit, credit, balance.
  const double date_w = 72, money_w = 82;
  const double entry_x = kMargin + date_w, entry_w = inner - date_w - 3 * money_w;
  const double debit_x = entry_x + entry_w, credit_x = debit_x + money_w, balance_x = credit_x + money_w;
  int page_number = 1;
  // Business name at the start edge and title at the end, on one line. Returns where content
  // starts, 40 points lower, below a heavier rule.
  auto header = [&](double y) {
    paint.text(s.business, kMargin, y, inner, Align::start, 16, true);
    paint.text(l.title, kMargin, y, inner, Align::end, 16, true);
    y += 30;
    paint.rule(y, kMargin, inner, 1.2);
    return y + 10;
  };
  auto table_head = [&](double y) {
    const double tallest = std::max({paint.text(l.date, kMargin, y, date_w, Align::start, 9.5, true),
                                     paint.text(l.entry, entry_x, y, entry_w, Align::start, 9.5, true),
                                     paint.text(l.debit, debit_x, y, money_w, Align::end, 9.5, true),
                                     paint.text(l.credit, credit_x, y, money_w, Align::end, 9.5, true),
                                     paint.text(l.balance, balance_x, y, money_w, Align::end, 9.5, true)});
    paint.rule(y + tallest + 1);
    return y + tallest + 6;
  };
  auto footer = [&] {
    paint.text(l.page + std::string(" ") + std::to_string(page_number), kMargin, kHeight - kMargin + 10, inner,
               Align::centre, 8);
  };
  // Unknown method codes print as they are. The reference follows a dot only when there is one.
  auto paid_by = [&](const StatementRow& row) {
    const auto it = l.methods.find(row.method);
    auto out = std::string(l.payment) + " (" + (it != l.methods.end() ? it->second : row.method) + ")";
    return row.reference.empty() ? out : out + " · " + row.reference;
  };

  double y = header(kMargin);
  const auto field = [&](const char* label, const std::string& value) {
    paint.text(label, kMargin, y, 110, Align::start, 10, true);
    paint.text(value, kMargin + 110, y, inner - 110, Align::start, 10);
    y += 17;
  };
  field(l.customer, s.client);
  field(l.currency, s.currency);
  if (!s.printed_on.empty()) field(l.printed, s.printed_on);
  y = table_head(y + 14);
  // An empty statement still draws its table head, a line saying there is nothing, and a zero
  // balance.
  if (s.rows.empty()) {
    paint.text(l.nothing, kMargin, y, inner, Align::start, 10);
    y += kRow;
  }
  for (const auto& row : s.rows) {
    // Checked before each row: once y passes 713.89 points (80 above the bottom margin), the page
    // gets its footer and the row goes onto a new page under a repeated header and table head.
    if (y > kHeight - kMargin - 80) {
      footer();
      paint.next_page();
      ++page_number;
      y = table_head(header(kMargin));
    }
    std::string entry;
    switch (row.kind) {
      case StatementRow::Kind::invoice:
        entry = std::string(l.invoice) + " " + row.reference;
        break;
      case StatementRow::Kind::paid_at_sale:
        entry = std::string(l.paid_at_sale) + " " + row.reference;
        break;
      case StatementRow::Kind::payment:
        entry = paid_by(row);
        break;
      case StatementRow::Kind::refund:
        entry = std::string(l.refund) + " " + row.reference;
        break;
    }
    paint.text(row.date, kMargin, y, date_w, Align::start, 9.5);
    // Six points short of the column, so a long entry, cut with an ellipsis, stays clear of the
    // debit figures.
    const double height = paint.text(entry, entry_x, y, entry_w - 6, Align::start, 9.5);
    // Zero debits and credits stay blank, while the balance is always printed.
    if (row.debit != 0) paint.text(money(row.debit), debit_x, y, money_w, Align::end, 9.5);
    if (row.credit != 0) paint.text(money(row.credit), credit_x, y, money_w, Align::end, 9.5);
    paint.text(money(row.balance), balance_x, y, money_w, Align::end, 9.5);
    // At least 18 points a row, more when the entry line is taller.
    y += std::max(kRow - 2, height + 3);
  }
  paint.rule(y);
  y += 8;
  // A negative balance means the customer is in credit: it gets the in-credit label and is printed
  // as its absolute value.
  const bool credit = s.balance < 0;
  paint.text(credit ? l.in_credit : l.due, credit_x - 120, y, 120 + money_w, Align::start, 12, true);
  paint.text(money(std::fabs(s.balance)) + " " + s.currency, balance_x - 40, y, money_w + 40, Align::end, 12, true);
  footer();
  return paint.finish();
}

}  // namespace tovik::documents
