#pragma once
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "realtime/hub.hpp"

namespace tovik::realtime {

struct AppKeys {
  std::string key, secret;
};

// The server side of one Pusher Channels (protocol 7) connection, free of the transport:
// it turns each client frame into reply frames and hub subscriptions. The transport removes
// the socket from the hub when it closes.
class PusherConnection {
 public:
  PusherConnection(Hub& hub, AppKeys keys, std::string socket_id, std::weak_ptr<Subscriber> self);
  PusherConnection(const PusherConnection&) = delete;
  PusherConnection& operator=(const PusherConnection&) = delete;

  // The pusher:connection_established frame that opens the conversation.
  [[nodiscard]] std::string welcome() const;
  // Replies to one client frame (zero or more frames).
  [[nodiscard]] std::vector<std::string> on_frame(const std::string& text);

  // Set once the connection has sent frames faster than it may: the transport sends the
  // replies already given and then closes.
  [[nodiscard]] bool closing() const { return closing_; }

  static constexpr int kActivityTimeout = 120;
  // A till follows a handful of channels; the cap keeps one socket from holding the hub's memory.
  static constexpr std::size_t kMaxChannels = 100;
  // Frames per second a socket may send on average, and the burst it may send at once.
  static constexpr double kFramesPerSecond = 20;
  static constexpr double kFrameBurst = 200;

 private:
  [[nodiscard]] bool take_frame();
  [[nodiscard]] std::vector<std::string> subscribe(const std::string& channel, const std::string& auth);
  Hub& hub_;
  AppKeys keys_;
  std::string socket_id_;
  std::weak_ptr<Subscriber> self_;
  std::set<std::string> channels_;
  double frame_budget_ = kFrameBurst;
  std::chrono::steady_clock::time_point budget_at_ = std::chrono::steady_clock::now();
  bool closing_ = false;
};

// "1234.5678": the protocol's socket id form.
[[nodiscard]] std::string new_socket_id();
// The pusher:error frame.
[[nodiscard]] std::string error_frame(int code, const std::string& message);

}  // namespace tovik::realtime
