#pragma once
#include "accounts/attempt_window.hpp"

namespace tovik::accounts {

// Attempts kept in memory. Failed sign-ins per account (whatever name reached it) and per
// address: ten failures for one account within fifteen minutes lock it out until the oldest
// ages; an address gets more, since an office may share one. Reset codes sent per address typed
// and per caller address, so that codes cannot be reissued at will. Wrong display pairing codes
// per address, and from all addresses together so that many addresses cannot share out a search.
// Wrong manager override PINs per account and per device.
struct Lockouts {
  AttemptWindow account_failures{10, 15 * 60};
  AttemptWindow address_failures{50, 15 * 60};
  AttemptWindow codes_per_email{5, 60 * 60};
  AttemptWindow codes_per_address{20, 60 * 60};
  AttemptWindow pairing_per_address{10, 10 * 60};
  AttemptWindow pairing_everywhere{1000, 10 * 60};
  AttemptWindow override_pin_failures{5, 15 * 60};
};

// The process's one set.
inline Lockouts& lockouts() {
  static Lockouts l;
  return l;
}

}  // namespace tovik::accounts
