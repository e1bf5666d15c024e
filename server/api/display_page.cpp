#include "api/display_page.hpp"

// The page's bytes, embedded at build time from display_page.html beside this file.
extern const unsigned char tovik_display_page_html[];

namespace tovik::api {

const std::string& display_page() {
  static const std::string page = reinterpret_cast<const char*>(tovik_display_page_html);
  return page;
}

}  // namespace tovik::api
