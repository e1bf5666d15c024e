/*
 * Turns a stored invoice or quotation record into a PDF. page_of reads the record's JSON into a
 * DocumentPage, add_parties fills in the business and client contact details, and render_pdf lays
 * the page out on a PdfCanvas. The layout runs header, letterhead, fields, the item table over as
 * many pages as it needs, the sums, then notes and terms. render_pdf throws PastDeadline once the
 * steady clock passes the caller's deadline. file_name gives a download name built from the number
 * and the client.
 */
#include "documents/document_pdf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "documents/pdf_canvas.hpp"

namespace tovik::documents {

namespace {

using nlohmann::json;

// One text per label. kArabic and kEnglish are filled by position, so both must list the texts in
// this same order.
struct Labels {
  const char *invoice, *quotation, *number, *date, *due, *valid, *customer, *walk_in, *item, *quantity, *price, *amount,
      *subtotal, *discount, *tax, *total, *notes, *terms, *page, *phone, *tax_number, *address, *currency;
};
constexpr Labels kArabic{"فاتورة",         "عرض سعر",   "الرقم",         "التاريخ",  "تاريخ الاستحقاق", "صالح حتى",
                         "العميل",         "عميل نقدي", "الصنف",         "الكمية",   "سعر الوحدة",      "المبلغ",
                         "المجموع الفرعي", "الخصم",     "الضريبة",       "الإجمالي", "ملاحظات",         "الشروط",
                         "صفحة",           "الهاتف",    "الرقم الضريبي", "العنوان",  "العملة"};
constexpr Labels kEnglish{
    "Invoice", "Quotation", "Number",     "Date",   "Due date",   "Valid until", "Customer", "Walk-in Customer",
    "Item",    "Qty",       "Unit price", "Amount", "Subtotal",   "Discount",    "Tax",      "Total",
    "Notes",   "Terms",     "Page",       "Phone",  "Tax number", "Address",     "Currency"};

// Rounds to three decimals, then drops trailing zeros and a bare point. For example, 2.5 prints
// 2.5, 3.0 prints 3, and 1.23456 prints 1.235.
std::string quantity_text(double q) {
  char out[32];
  std::snprintf(out, sizeof out, "%.3f", q);
  std::string s = out;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// A key that is missing or not a number gives the fallback, so a string such as "5" reads as the
// fallback, not as 5.
double number_or(const json& d, const char* key, double fallback) {
  const auto it = d.find(key);
  return it != d.end() && it->is_number() ? it->get<double>() : fallback;
}

// A key that is missing or not a string gives the empty text.
std::string text_of(const json& d, const char* key) {
  const auto it = d.find(key);
  return it != d.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A line name is drawn on one line; whatever lies beyond what fits is never laid out.
constexpr std::size_t kNameBytes = 1024;
// Each piece of the notes is laid out on its own, so a text without line breaks costs no more.
constexpr std::size_t kPieceBytes = 4096;

// The longest prefix of at most `bytes` that does not cut a UTF-8 character.
std::size_t utf8_cut(const std::string& s, std::size_t from, std::size_t bytes) {
  // Starts at from + bytes, clamped to the string's end, and steps back while the byte there is a
  // UTF-8 continuation byte (10xxxxxx). Example: with a two-byte letter at bytes 9 and 10, a cut
  // of 10 from 0 steps back to 9, leaving the letter out. The loop stops at from, which is
  // returned when no start byte is found.
  std::size_t end = std::min(s.size(), from + bytes);
  while (end < s.size() && end > from && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return end;
}

// The notes' lines, long ones cut into pieces at a space where one is near.
std::vector<std::string> pieces_of(const std::string& notes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Each newline ends a line. The <= means that the empty text, or a text ending in a newline,
  // still gives one final empty line.
  while (start <= notes.size()) {
    auto end = notes.find('\n', start);
    if (end == std::string::npos) end = notes.size();
    std::size_t at = start;
    do {
      // A line up to kPieceBytes long is taken whole. A longer one is cut at a character boundary
      // kPieceBytes ahead, then pulled back to just after the last space if that space lies in the
      // second half of the window. Example: with at 0 and a space at byte 3000, the piece is bytes
      // 0 to 3000 and the next piece starts at 3001.
      std::size_t cut = end - at > kPieceBytes ? utf8_cut(notes, at, kPieceBytes) : end;
      if (cut < end)
        if (const auto space = notes.rfind(' ', cut); space != std::string::npos && space > at + kPieceBytes / 2)
          cut = space + 1;
      // utf8_cut gives back at itself when every byte in the window is a continuation byte.
      // Without this step, at would never advance.
      if (cut <= at) cut = std::min(end, at + kPieceBytes);  // not UTF-8 at all: cut anywhere
      std::string piece = notes.substr(at, cut - at);
      // A \r at the end of a piece is dropped, so CRLF text gives the same pieces as LF text.
      if (!piece.empty() && piece.back() == '\r') piece.pop_back();
      out.push_back(std::move(piece));
      at = cut;
    } while (at < end);
    start = end + 1;
  }
  return out;
}

// The VAT rate a document was made with: a quotation's own rate, else the sum of an invoice's
// percentage taxes; 0 when none is recorded.
double vat_percent_of(const json& record, bool quotation) {
  // A quotation keeps its rate in tax_rate. An invoice adds up its taxes of type percentage and
  // ignores other types, so taxes of 5 and 10 give 15. Either way the result is held to 0–100.
  if (quotation) return std::clamp(number_or(record, "tax_rate", 0), 0.0, 100.0);
  double rate = 0;
  if (const auto it = record.find("taxes"); it != record.end() && it->is_array())
    for (const auto& tax : *it)
      if (tax.is_object() && text_of(tax, "type") == "percentage") rate += number_or(tax, "value", 0);
  return std::clamp(rate, 0.0, 100.0);
}

}  // namespace

DocumentPage page_of(const json& record, bool quotation, bool arabic, const std::string& business,
                     const std::string& client) {
  DocumentPage page;
  page.arabic = arabic;
  page.quotation = quotation;
  page.business = business;
  // Quotations and invoices store their number and dates under different keys. second_date is
  // valid_until for a quotation and due_date for an invoice.
  page.number = text_of(record, quotation ? "quotation_number" : "invoice_number");
  page.date = text_of(record, quotation ? "quotation_date" : "invoice_date");
  page.second_date = text_of(record, quotation ? "valid_until" : "due_date");
  page.client = client;
  page.currency = text_of(record, "currency_code");
  if (const auto it = record.find("items"); it != record.end() && it->is_array())
    for (const auto& item : *it)
      if (item.is_object())
        page.lines.push_back({text_of(item, "name"), number_or(item, "quantity", 0), number_or(item, "unit_price", 0)});
  page.subtotal = number_or(record, "subtotal", 0);
  page.tax = number_or(record, "tax", 0);
  page.total = number_or(record, "total", 0);
  // Whatever lies between the lines and the total (discount, redeemed points) is the discount.
  page.discount = std::max(0.0, std::round((page.subtotal + page.tax - page.total) * 100) / 100);
  page.vat_percent = vat_percent_of(record, quotation);
  page.notes = text_of(record, "notes");
  // Terms are read only for quotations, so an invoice never prints a terms section.
  if (quotation) page.terms = text_of(record, "terms");
  return page;
}

void add_parties(DocumentPage& page, const json& settings, const json& client) {
  if (settings.is_object()) {
    page.business_address = text_of(settings, "address");
    page.business_phone = text_of(settings, "phone");
    page.business_tax_number = text_of(settings, "tax_number");
    // Stored as one text per language; the page's language first.
    if (const auto it = settings.find("commercial_register"); it != settings.end() && it->is_object()) {
      // When the page's language has no text, the other language's text is used, so an Arabic page
      // with only en set prints the English register.
      const auto first = text_of(*it, page.arabic ? "ar" : "en");
      page.business_register = first.empty() ? text_of(*it, page.arabic ? "en" : "ar") : first;
    } else {
      // A register stored as plain text is printed as it is, whatever the page's language.
      page.business_register = text_of(settings, "commercial_register");
    }
  }
  if (client.is_object()) {
    page.client_phone = text_of(client, "phone");
    page.client_address = text_of(client, "address");
    page.client_tax_number = text_of(client, "tax_number");
  }
}

// y grows downward from the top margin. Each item row and each placed block of notes or terms
// checks the deadline first, so a long document stops with PastDeadline instead of running on.
std::string render_pdf(const DocumentPage& page, std::chrono::steady_clock::time_point deadline) {
  const auto in_time = [&] {
    if (std::chrono::steady_clock::now() > deadline) throw PastDeadline();
  };
  const Labels& l = page.arabic ? kArabic : kEnglish;
  const std::string title = (page.quotation ? l.quotation : l.invoice) + std::string(" ") + page.number;
  PdfCanvas paint(title, page.arabic);
  const double inner = kWidth - 2 * kMargin;
  const std::string code = page.currency.empty() ? "" : " " + page.currency;

  // Columns from the start edge: item, quantity, unit price, amount.
  const double item_w = inner - 70 - 100 - 110;
  const double qty_x = kMargin + item_w, price_x = qty_x + 70, amount_x = price_x + 100;
  int page_number = 1;
  // Draws the business name at the start edge and the title at the end edge on the same y, then a
  // rule 30 below. Returns the y where content may begin, 40 below the given y.
  auto header = [&](double y) {
    paint.text(page.business, kMargin, y, inner, Align::start, 16, true);
    paint.text(title, kMargin, y, inner, Align::end, 16, true);
    y += 30;
    paint.rule(y, kMargin, inner, 1.2);
    return y + 10;
  };
  // paint.text returns the height it drew, so the heading row's height is that of the tallest of
  // the four headings.
  auto table_head = [&](double y) {
    // Arabic glyphs stand taller than Latin ones: the rule goes under the tallest heading.
    const double tallest = std::max({paint.text(l.item, kMargin, y, item_w, Align::start, 9.5, true),
                                     paint.text(l.quantity, qty_x, y, 70, Align::end, 9.5, true),
                                     paint.text(l.price, price_x, y, 100, Align::end, 9.5, true),
                                     paint.text(l.amount, amount_x, y, 110, Align::end, 9.5, true)});
    paint.rule(y + tallest + 1);
    return y + tallest + 6;
  };
  // Draws the running page_number centred, 10 below the bottom margin line.
  auto footer = [&] {
    paint.text(l.page + std::string(" ") + std::to_string(page_number), kMargin, kHeight - kMargin + 10, inner,
               Align::centre, 8);
  };

  double y = header(kMargin);
  // The letterhead: one small line per detail the company has given.
  const auto letterhead = [&](const char* label, const std::string& value) {
    if (value.empty()) return;
    const std::string line = label ? std::string(label) + ": " + value : value;
    // Each detail is capped at kNameBytes and moves y down by its drawn height plus 3.
    y += paint.text(line.substr(0, utf8_cut(line, 0, kNameBytes)), kMargin, y, inner, Align::start, 9) + 3;
  };
  const double letterhead_top = y;
  letterhead(nullptr, page.business_address);
  letterhead(l.phone, page.business_phone);
  letterhead(l.tax_number, page.business_tax_number);
  // The register is kept as the company writes it, its own label included.
  letterhead(nullptr, page.business_register);
  // The separating rule is drawn only when at least one letterhead line was printed.
  if (y > letterhead_top) {
    paint.rule(y + 2, kMargin, inner, 0.4);
    y += 10;
  }
  // The label sits in a 110-wide column with the value beside it. Each row takes at least 17, and
  // an empty value takes no row.
  const auto field = [&](const char* label, const std::string& value) {
    if (value.empty()) return;
    paint.text(label, kMargin, y, 110, Align::start, 10, true);
    const double height =
        paint.text(value.substr(0, utf8_cut(value, 0, kNameBytes)), kMargin + 110, y, inner - 110, Align::start, 10);
    y += std::max(17.0, height + 4);
  };
  field(l.number, page.number);
  field(l.date, page.date);
  field(page.quotation ? l.valid : l.due, page.second_date);
  field(l.currency, page.currency);
  // An empty client prints the walk-in label, so the customer row is always printed.
  field(l.customer, page.client.empty() ? l.walk_in : page.client);
  field(l.phone, page.client_phone);
  field(l.address, page.client_address);
  field(l.tax_number, page.client_tax_number);
  y = table_head(y + 14);

  for (const auto& line : page.lines) {
    in_time();
    // A new page starts once y passes 140 above the bottom margin. The new page repeats both the
    // header and the table heading.
    if (y > kHeight - kMargin - 140) {
      footer();
      paint.next_page();
      ++page_number;
      y = table_head(header(kMargin));
    }
    const double height =
        paint.text(line.name.substr(0, utf8_cut(line.name, 0, kNameBytes)), kMargin, y, item_w - 8, Align::start, 10);
    paint.text(quantity_text(line.quantity), qty_x, y, 70, Align::end, 10);
    paint.text(money(line.unit_price), price_x, y, 100, Align::end, 10);
    // The amount is quantity times unit price rounded to cents per line, computed here rather than
    // read from the record.
    paint.text(money(std::round(line.quantity * line.unit_price * 100) / 100), amount_x, y, 110, Align::end, 10);
    y += std::max(kRow, height + 3);
  }
  paint.rule(y);
  y += 8;
  // The sums start 60 left of the price column, with amounts in the amount column. The total row
  // is larger, bold and 22 high, and the other rows are 17 high.
  const auto sum = [&](const std::string& label, double value, bool strong) {
    paint.text(label, price_x - 60, y, 160, Align::start, strong ? 12 : 10, strong);
    paint.text(money(value) + code, amount_x, y, 110, Align::end, strong ? 12 : 10, strong);
    y += strong ? 22 : 17;
  };
  sum(l.subtotal, page.subtotal, false);
  // The discount is shown as a negative amount, and only when it is above zero.
  if (page.discount > 0) sum(l.discount, -page.discount, false);
  // The rate beside the tax, so the reader can check it against the amount after the discount.
  if (page.tax > 0)
    sum(page.vat_percent > 0 ? std::string(l.tax) + " (" + quantity_text(page.vat_percent) + "%)" : l.tax, page.tax,
        false);
  sum(l.total, page.total, true);
  // Reserves height at the current y. When that would cross the bottom margin, it moves to a fresh
  // page with the header but no table heading. Returns the top of the reserved space, and it is
  // also what paint.paragraph receives to get room.
  const auto place = [&](double height) {
    in_time();
    if (y + height > kHeight - kMargin) {
      footer();
      paint.next_page();
      ++page_number;
      y = header(kMargin);
    }
    const double top = y;
    y += height;
    return top;
  };
  const auto section = [&](const char* heading, const std::string& text) {
    if (text.empty()) return;
    place(26 + 16);  // the heading with at least a line under it
    // Reserving the heading plus 16 keeps a heading from ending a page alone. Giving back the 16
    // lets the text start right under the heading, which is drawn 10 below the reserved top.
    y -= 16;
    paint.text(heading, kMargin, y - 16, inner, Align::start, 10, true);
    for (const auto& piece : pieces_of(text)) paint.paragraph(piece, kMargin, inner, 10, place);
  };
  section(l.notes, page.notes);
  section(l.terms, page.terms);
  // The last page's footer is drawn here; each earlier footer is drawn before its next_page.
  footer();
  return paint.finish();
}

// Joins the number and the client with a space. Control bytes, DEL and the characters Windows
// refuses in file names become underscores, while bytes from 0x80 up pass through. Example: 12/3
// with client A:B gives 12_3 A_B.pdf.
std::string file_name(const DocumentPage& page) {
  std::string name = page.number;
  if (!page.client.empty()) name += " " + page.client;
  std::string safe;
  for (const unsigned char c : name)
    safe.push_back(c < 0x20 || c == 0x7f ||
                           std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos
                       ? '_'
                       : static_cast<char>(c));
  return safe + ".pdf";
}

}  // namespace tovik::documents
