#pragma once
// Private to sync/: the dates of till work pushed from a device whose clock is wrong are
// put on the server's clock; the device's own values stay beside them.
#include "sync/rules/fields.hpp"

namespace tovik::sync::rules {

// A sale: sold_at and invoice_date (and a due date on the same day) moved by the skew,
// the device's sold_at kept as client_time.
void date_sale(json& d, const DeviceClock& clock);
// A shift being written: opened_at when it is created, closed_at when this write closes it;
// the device's values kept as client_opened_time and client_closed_time.
void date_shift(json& d, const DeviceClock& clock, bool creating, bool closing);

}  // namespace tovik::sync::rules
