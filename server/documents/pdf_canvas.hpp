#pragma once
// Private to documents/: drawing A4 pages for the PDFs the server renders, from the start edge of
// the page (the right edge in Arabic), so one layout serves both directions.
#include <cairo.h>

#include <functional>
#include <memory>
#include <string>

namespace tovik::documents {

// A4 in points.
inline constexpr double kWidth = 595.28;
inline constexpr double kHeight = 841.89;
inline constexpr double kMargin = 48;
inline constexpr double kRow = 20;

// An amount with two decimals and comma thousands ("-1,234.50").
[[nodiscard]] std::string money(double value);

enum class Align { start, end, centre };

// A PDF being drawn into a string; `finish` returns its bytes. Throws std::runtime_error when the
// drawing library fails.
class PdfCanvas {
 public:
  PdfCanvas(const std::string& title, bool rtl);
  PdfCanvas(const PdfCanvas&) = delete;
  PdfCanvas& operator=(const PdfCanvas&) = delete;
  ~PdfCanvas();

  // Text in the box [x, x + w) from the start edge; returns the height it took.
  double text(const std::string& s, double x, double y, double w, Align align, double size, bool bold = false,
              bool wrap = false);
  // Wrapped text in the box [x, x + w) drawn a line at a time: `place(height)` is asked before
  // each line and answers the y to draw it at, so a long text can go on over pages.
  void paragraph(const std::string& s, double x, double w, double size, const std::function<double(double)>& place);
  void rule(double y, double x = kMargin, double w = kWidth - 2 * kMargin, double weight = 0.6);
  void next_page();
  [[nodiscard]] std::string finish();

 private:
  struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  };
  struct CairoFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
  };
  // Declared before the surface: the surface writes into it until it is destroyed.
  std::unique_ptr<std::string> out_ = std::make_unique<std::string>();
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface_;
  std::unique_ptr<cairo_t, CairoFree> cr_;
  bool rtl_;
};

}  // namespace tovik::documents
