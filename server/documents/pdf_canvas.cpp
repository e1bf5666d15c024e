/*
 * Draws A4 PDF pages through cairo into a string the canvas owns, laying text out with Pango.
 * Callers give horizontal positions from the start edge, and the canvas mirrors them when right to
 * left, so one layout serves both directions. The cairo context, the PDF surface and the output
 * string live as long as the canvas, while each text call builds and frees its own layout. finish
 * must come last.
 */
#include "documents/pdf_canvas.hpp"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tovik::documents {

namespace {

// Deleters so that unique_ptr frees each Pango object with its matching call.
struct GObjectFree {
  void operator()(void* o) const { g_object_unref(o); }
};
struct FontFree {
  void operator()(PangoFontDescription* f) const { pango_font_description_free(f); }
};
struct IterFree {
  void operator()(PangoLayoutIter* i) const { pango_layout_iter_free(i); }
};
using Layout = std::unique_ptr<PangoLayout, GObjectFree>;
using Font = std::unique_ptr<PangoFontDescription, FontFree>;

constexpr const char* kFamilies = "Noto Sans, Noto Sans Arabic, DejaVu Sans";

// cairo's write callback: each chunk the PDF surface emits is appended to the string given as
// closure, and it never reports failure.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Worked: -1234.5 becomes 123450 cents, whole part "1234" and fraction ".50". The loop puts a
// comma three digits from the right, giving "1,234", and the minus comes back because the rounded
// cents are non-zero. -0.004 rounds to 0 cents and prints "0.00" with no minus.
std::string money(double value) {
  const double cents = std::round(std::fabs(value) * 100);
  const auto whole = static_cast<long long>(cents / 100);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%02lld", static_cast<long long>(cents) % 100);
  std::string digits = std::to_string(whole);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return (value < 0 && cents > 0 ? "-" : "") + digits + fraction;
}

// out_ is built before the surface because it is declared first, so the stream pointer is already
// valid here. A failed surface throws before any context exists.
PdfCanvas::PdfCanvas(const std::string& title, bool rtl)
    : surface_(cairo_pdf_surface_create_for_stream(append, out_.get(), kWidth, kHeight)), rtl_(rtl) {
  if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot start a PDF");
  cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
  cr_.reset(cairo_create(surface_.get()));
}

PdfCanvas::~PdfCanvas() = default;

double PdfCanvas::text(const std::string& s, double x, double y, double w, Align align, double size, bool bold,
                       bool wrap) {
  Layout layout(pango_cairo_create_layout(cr_.get()));
  Font font(pango_font_description_from_string(kFamilies));
  pango_font_description_set_size(font.get(), static_cast<int>(size * PANGO_SCALE));
  pango_font_description_set_weight(font.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout.get(), font.get());
  pango_layout_set_text(layout.get(), s.c_str(), -1);
  pango_layout_set_width(layout.get(), static_cast<int>(w * PANGO_SCALE));
  if (wrap)
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  else
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout.get(), &ink, &logical);
  // Mirroring: with x 48 and w 100, a right-to-left box spans 447.28 to 547.28, flush with the
  // right margin.
  const double box_left = rtl_ ? kWidth - x - w : x;
  double left = box_left;
  // Start means the start edge, so a right-to-left start and a left-to-right end both push the
  // text to the right side of the box.
  if (align == Align::centre)
    left = box_left + (w - logical.width) / 2;
  else if ((align == Align::end) != rtl_)
    left = box_left + w - logical.width;
  // Every box puts its first baseline where a Latin line of this size would: the Arabic font
  // stands taller, and drawn from its top it would sit lower than its Latin neighbours.
  std::unique_ptr<PangoFontMetrics, void (*)(PangoFontMetrics*)> metrics(
      pango_context_get_metrics(pango_layout_get_context(layout.get()), font.get(), pango_language_from_string("en")),
      pango_font_metrics_unref);
  const double ascent = static_cast<double>(pango_font_metrics_get_ascent(metrics.get())) / PANGO_SCALE;
  const double baseline = static_cast<double>(pango_layout_get_baseline(layout.get())) / PANGO_SCALE;
  // Subtracting logical.x places the logical box, not the ink, at left. Adding the Latin ascent
  // and taking away the layout's own first baseline puts that baseline at y plus the ascent,
  // whichever font Pango chose.
  cairo_move_to(cr_.get(), left - logical.x, y + ascent - baseline);
  pango_cairo_show_layout(cr_.get(), layout.get());
  return logical.height;
}

void PdfCanvas::paragraph(const std::string& s, double x, double w, double size,
                          const std::function<double(double)>& place) {
  Layout layout(pango_cairo_create_layout(cr_.get()));
  Font font(pango_font_description_from_string(kFamilies));
  pango_font_description_set_size(font.get(), static_cast<int>(size * PANGO_SCALE));
  pango_layout_set_font_description(layout.get(), font.get());
  pango_layout_set_text(layout.get(), s.c_str(), static_cast<int>(s.size()));
  pango_layout_set_width(layout.get(), static_cast<int>(w * PANGO_SCALE));
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  const double box_left = rtl_ ? kWidth - x - w : x;
  // One line per pass: place is asked first, so a page break can fall between any two lines.
  std::unique_ptr<PangoLayoutIter, IterFree> line(pango_layout_get_iter(layout.get()));
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(line.get(), nullptr, &logical);
    const double top = place(static_cast<double>(logical.height) / PANGO_SCALE);
    // The line's baseline offset below its own top, added to the y that place answered.
    const double baseline = static_cast<double>(pango_layout_iter_get_baseline(line.get()) - logical.y) / PANGO_SCALE;
    // A line is drawn from its left edge on its baseline.
    cairo_move_to(cr_.get(), box_left + static_cast<double>(logical.x) / PANGO_SCALE, top + baseline);
    pango_cairo_show_layout_line(cr_.get(), pango_layout_iter_get_line_readonly(line.get()));
  } while (pango_layout_iter_next_line(line.get()));
}

void PdfCanvas::rule(double y, double x, double w, double weight) {
  const double left = rtl_ ? kWidth - x - w : x;
  cairo_set_line_width(cr_.get(), weight);
  cairo_move_to(cr_.get(), left, y);
  cairo_line_to(cr_.get(), left + w, y);
  cairo_stroke(cr_.get());
}

void PdfCanvas::next_page() { cairo_show_page(cr_.get()); }

// Emits the last page and drops the context. Then it finishes the surface, which flushes the
// remaining bytes through append. The status check reports any error cairo recorded while drawing.
std::string PdfCanvas::finish() {
  cairo_show_page(cr_.get());
  cr_.reset();
  cairo_surface_finish(surface_.get());
  if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write the PDF");
  return std::move(*out_);
}

}  // namespace tovik::documents
