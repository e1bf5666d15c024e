/*
 * Implements the server side of the Pusher WebSocket protocol for one connection: the welcome
 * frame, ping, subscribe and unsubscribe, and error frames. Each incoming frame first costs one
 * unit of a refilling budget; a connection that runs out is marked closing and its later frames
 * are ignored. Private channels need an HMAC signature bound to this connection's socket id, and
 * each connection follows a bounded set of channels registered with the hub.
 */
#include "realtime/pusher_protocol.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "util/crypto.hpp"
#include "util/untrusted_json.hpp"

namespace tovik::realtime {

using nlohmann::json;

std::string new_socket_id() {
  const auto bytes = util::random_bytes(8);
  std::uint32_t a = 0, b = 0;
  for (int i = 0; i < 4; ++i) {
    a = a * 256 + static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    b = b * 256 + static_cast<unsigned char>(bytes[static_cast<std::size_t>(i + 4)]);
  }
  // Eight random bytes make two big-endian 32-bit numbers, each cut below 10^9: 4294967295 becomes
  // 294967295.
  return std::to_string(a % 1000000000) + "." + std::to_string(b % 1000000000);
}

std::string error_frame(int code, const std::string& message) {
  return json({{"event", "pusher:error"}, {"data", {{"code", code}, {"message", message}}}}).dump();
}

PusherConnection::PusherConnection(Hub& hub, AppKeys keys, std::string socket_id, std::weak_ptr<Subscriber> self)
    : hub_(hub), keys_(std::move(keys)), socket_id_(std::move(socket_id)), self_(std::move(self)) {}

std::string PusherConnection::welcome() const {
  // The data field is itself a JSON-encoded string.
  return json({{"event", "pusher:connection_established"},
               {"data", json({{"socket_id", socket_id_}, {"activity_timeout", kActivityTimeout}}).dump()}})
      .dump();
}

bool PusherConnection::take_frame() {
  const auto now = std::chrono::steady_clock::now();
  const std::chrono::duration<double> elapsed = now - budget_at_;
  budget_at_ = now;
  // Refills by elapsed seconds times kFramesPerSecond, capped at kFrameBurst: at 10 per second,
  // 0.4 left and 0.1 s gone give 1.4, so the frame passes and 0.4 remains.
  frame_budget_ = std::min(kFrameBurst, frame_budget_ + elapsed.count() * kFramesPerSecond);
  if (frame_budget_ < 1) return false;
  frame_budget_ -= 1;
  return true;
}

std::vector<std::string> PusherConnection::on_frame(const std::string& text) {
  // After a rate refusal every further frame is ignored while the session closes.
  if (closing_) return {};
  if (!take_frame()) {
    closing_ = true;
    return {error_frame(4301, "Too many messages from this connection. It is closed; connect again later.")};
  }
  json frame;
  try {
    frame = util::parse_untrusted_json(text);
  } catch (const std::exception&) {
    // Bad JSON gets an error frame, but the connection stays open.
    return {error_frame(4200, "The message is not JSON.")};
  }
  if (!frame.is_object() || !frame.contains("event") || !frame["event"].is_string())
    return {error_frame(4200, "The message has no event.")};
  const auto event = frame["event"].get<std::string>();
  // pusher-js sends data as an object; other clients send it JSON-encoded.
  json data = frame.value("data", json::object());
  if (data.is_string()) {
    try {
      data = util::parse_untrusted_json(data.get<std::string>());
    } catch (const std::exception&) {
      data = json::object();
    }
  }
  // Data that is neither an object nor a string holding one reads as empty.
  if (!data.is_object()) data = json::object();

  if (event == "pusher:ping") return {json({{"event", "pusher:pong"}, {"data", "{}"}}).dump()};
  if (event == "pusher:pong") return {};
  if (event == "pusher:subscribe") {
    // A channel or auth that isn't a string counts as empty, which subscribe refuses as an invalid
    // name.
    const auto channel = data.value("channel", json("")).is_string() ? data.value("channel", "") : "";
    const auto auth = data.value("auth", json("")).is_string() ? data.value("auth", "") : "";
    return subscribe(channel, auth);
  }
  if (event == "pusher:unsubscribe") {
    const auto channel = data.value("channel", json("")).is_string() ? data.value("channel", "") : "";
    // The hub is only told about channels this connection had joined.
    if (channels_.erase(channel))
      if (auto s = self_.lock()) hub_.unsubscribe(channel, s.get());
    return {};
  }
  if (event.rfind("client-", 0) == 0) return {error_frame(4301, "Client events are not enabled.")};
  // Any other event is ignored.
  return {};
}

std::vector<std::string> PusherConnection::subscribe(const std::string& channel, const std::string& auth) {
  if (channel.empty() || channel.size() > 200) return {error_frame(4009, "Invalid channel name.")};
  if (channel.rfind("presence-", 0) == 0)
    return {error_frame(4009, "Presence channels are not available on this server.")};
  if (channel.rfind("private-", 0) == 0) {
    // The expected auth is the key, a colon and the hex HMAC-SHA256 of "socket_id:channel", so a
    // signature works for this socket id and channel only.
    const auto expected = keys_.key + ":" + util::hmac_sha256_hex(keys_.secret, socket_id_ + ":" + channel);
    if (!util::equal_secret(auth, expected))
      return {error_frame(4009, "Invalid signature for channel " + channel + ".")};
  }
  // A channel already joined passes the limit and is subscribed again.
  if (!channels_.contains(channel) && channels_.size() >= kMaxChannels)
    return {error_frame(4100, "This connection follows too many channels: unsubscribe from one first.")};
  auto self = self_.lock();
  // The session is gone, so there is nothing to subscribe.
  if (!self) return {};
  channels_.insert(channel);
  hub_.subscribe(channel, self);
  return {json({{"event", "pusher_internal:subscription_succeeded"}, {"channel", channel}, {"data", "{}"}}).dump()};
}

}  // namespace tovik::realtime
