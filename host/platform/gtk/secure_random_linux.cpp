/*
 * Fills buffers from the kernel's getrandom source and turns random bytes into lowercase hex text,
 * with secure_random_hex drawing its bytes through fill_secure_random.
 */
#include "platform/secure_random.hpp"

#include <sys/random.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tovik {

void fill_secure_random(std::span<unsigned char> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // getrandom may return fewer bytes than asked, so the loop resumes from the count already
    // filled. EINTR retries, and any other error throws with the system message.
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("secure random source: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace tovik

namespace tovik {

std::string secure_random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  fill_secure_random({reinterpret_cast<unsigned char*>(raw.data()), raw.size()});
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes);
  for (unsigned char b : raw) {
    // The high nibble comes first, then the low one. For example, byte 0xa7 gives 'a' then '7', so
    // n bytes always give 2n characters.
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
  }
  return hex;
}

}  // namespace tovik
