// The realtime endpoint (Pusher protocol 7 over WebSocket) and the notification calls, against
// a real server.
#include <gtest/gtest.h>

#include "tests/support/server_suite.hpp"
#include "tests/support/session.hpp"

using namespace tovik::testing;

namespace {

// Tests the realtime WebSocket endpoint and the notification calls. SetUp signs the owner in and
// fetches the realtime config, whose key, channel and event name every test relies on. connect
// opens a socket under that key and takes the socket id from the connection_established greeting.
// channel builds the private channel name. Subscribing to it needs a signature from /realtime/auth
// for that socket id. The tests cover the config, delivery of notifications and server events,
// refused authorisation, an unknown key, the cap of 100 channels per socket, closing a flooding
// socket, and latest_id on polling.
class RealtimeTest : public ServerSuite<RealtimeTest> {
 protected:
  void SetUp() override {
    owner_ = sign_in(server(), kOwner, kOwnerPassword);
    config_ = owner_.api("GET", "/realtime/config").json_body();
  }

  std::unique_ptr<WsClient> connect(std::string* socket_id) {
    // The query names protocol 7 and a client version. The unknown-key test sends only protocol=7.
    auto ws = std::make_unique<WsClient>(server().port(), "/app/" + config_["key"].get<std::string>() +
                                                              "?protocol=7&client=js&version=8.4.0&flash=false");
    const auto hello = ws->next();
    EXPECT_TRUE(hello && (*hello)["event"] == "pusher:connection_established");
    // The greeting's data is itself a JSON string, so it is parsed a second time to read
    // socket_id. Without a greeting, socket_id keeps the caller's value.
    if (hello) *socket_id = json::parse((*hello)["data"].get<std::string>())["socket_id"];
    return ws;
  }

  std::string channel() const { return "private-" + config_["channel"].get<std::string>(); }

  HttpClient owner_{0};
  json config_;
};

TEST_F(RealtimeTest, ConfigPointsAtThisServer) {
  EXPECT_EQ(config_["driver"], "pusher");
  EXPECT_EQ(config_["ws_host"], "127.0.0.1");
  EXPECT_EQ(config_["ws_port"], server().port());
  EXPECT_EQ(config_["force_tls"], false);
  EXPECT_FALSE(config_["event"].get<std::string>().empty());
}

TEST_F(RealtimeTest, AuthorisedSubscriptionReceivesNotificationsAndServerEvents) {
  std::string socket_id;
  auto ws = connect(&socket_id);
  // The signature is requested for this socket's id and this channel together, and both go into
  // the subscribe message.
  const auto auth = owner_.api("POST", "/realtime/auth", {{"socket_id", socket_id}, {"channel_name", channel()}});
  ASSERT_EQ(auth.status, 200);
  ws->send({{"event", "pusher:subscribe"}, {"data", {{"auth", auth.json_body()["auth"]}, {"channel", channel()}}}});
  const auto ok = ws->next();
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)["event"], "pusher_internal:subscription_succeeded");

  ws->send({{"event", "pusher:ping"}, {"data", json::object()}});
  EXPECT_TRUE(ws->next_event("pusher:pong"));

  server().admin(
      {"notify", "--email", kOwner, "--title", "Stock delivered", "--message", "12 boxes", "--type", "success"});
  const auto note = ws->next_event(config_["event"]);
  ASSERT_TRUE(note);
  EXPECT_EQ((*note)["channel"], channel());
  // Event data arrives as a JSON string and is parsed again to read title, type and id.
  const auto payload = json::parse((*note)["data"].get<std::string>());
  EXPECT_EQ(payload["title"], "Stock delivered");
  EXPECT_EQ(payload["type"], "success");

  // The same notification is there for polling, after the id the device last saw.
  const auto polled =
      owner_.api("GET", "/notifications?after=" + std::to_string(payload["id"].get<long long>() - 1)).json_body();
  // after is exclusive. If the id were 42, after=41 returns exactly this notification with
  // latest_id 42, and after=42 returns none.
  ASSERT_EQ(polled["notifications"].size(), 1u);
  EXPECT_EQ(polled["latest_id"], payload["id"]);
  EXPECT_EQ(owner_.api("GET", "/notifications?after=" + std::to_string(payload["id"].get<long long>()))
                .json_body()["notifications"]
                .size(),
            0u);

  // Events raised by the server's own actions.
  server().admin({"permissions", "--email", kOwner, "--permission", "payables_manage=false"});
  // Changing one of the owner's permissions and revoking other sessions each send an event to the
  // owner's channel. The revoked second sign-in then gets 401 on its next call.
  EXPECT_TRUE(ws->next_event("permissions.updated"));
  auto other = sign_in(server(), kOwner, kOwnerPassword, "second device");
  ASSERT_EQ(owner_.api("POST", "/sessions/revoke-others").status, 200);
  EXPECT_TRUE(ws->next_event("session.revoked"));
  EXPECT_EQ(other.api("POST", "/session/status", json::object()).status, 401);
}

TEST_F(RealtimeTest, SubscriptionWithoutValidAuthorisationGetsNothing) {
  std::string socket_id;
  auto ws = connect(&socket_id);
  // A signature made for another socket does not open the channel.
  const auto foreign = owner_.api("POST", "/realtime/auth", {{"socket_id", "1.2"}, {"channel_name", channel()}});
  // The signature is real, but it was made for socket id 1.2, not this connection, so the
  // subscribe is answered with an error.
  ws->send({{"event", "pusher:subscribe"}, {"data", {{"auth", foreign.json_body()["auth"]}, {"channel", channel()}}}});
  const auto refused = ws->next();
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["event"], "pusher:error");
  server().admin({"notify", "--email", kOwner, "--title", "Not for you"});
  // With the subscription refused, the notification must not arrive within 600 ms.
  EXPECT_FALSE(ws->next_event(config_["event"], std::chrono::milliseconds(600)));

  // The server signs only the caller's own channel.
  auto cashier = sign_in(server(), kCashier, kCashierPassword);
  // The cashier asks for a signature on the owner's channel and gets 403.
  EXPECT_EQ(cashier.api("POST", "/realtime/auth", {{"socket_id", socket_id}, {"channel_name", channel()}}).status, 403);
}

TEST_F(RealtimeTest, UnknownApplicationKeyIsRefused) {
  WsClient ws(server().port(), "/app/wrong-key?protocol=7");
  const auto frame = ws.next();
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)["event"], "pusher:error");
  EXPECT_EQ((*frame)["data"]["code"], 4001);
}

TEST_F(RealtimeTest, OneSocketFollowsAtMostAHundredChannels) {
  std::string socket_id;
  auto ws = connect(&socket_id);
  // Public channels need no auth, so subscribing sends only the name and returns the next frame as
  // its reply.
  const auto subscribe = [&](const std::string& name) {
    ws->send({{"event", "pusher:subscribe"}, {"data", {{"channel", name}}}});
    return ws->next();
  };
  // public-0 through public-99 fill the 100 allowed. public-100 is the 101st and is refused with
  // code 4100.
  for (int i = 0; i < 100; ++i) {
    const auto ok = subscribe("public-" + std::to_string(i));
    ASSERT_TRUE(ok && (*ok)["event"] == "pusher_internal:subscription_succeeded") << i;
  }
  const auto over = subscribe("public-100");
  ASSERT_TRUE(over);
  EXPECT_EQ((*over)["event"], "pusher:error");
  EXPECT_EQ((*over)["data"]["code"], 4100);
  // A channel already followed is not a new one; one let go makes room.
  EXPECT_EQ((*subscribe("public-7"))["event"], "pusher_internal:subscription_succeeded");
  // No reply is read for the unsubscribe. The next frame read is taken as the answer to the
  // public-100 subscribe.
  ws->send({{"event", "pusher:unsubscribe"}, {"data", {{"channel", "public-7"}}}});
  EXPECT_EQ((*subscribe("public-100"))["event"], "pusher_internal:subscription_succeeded");
}

TEST_F(RealtimeTest, AFloodingSocketIsToldWhyAndClosed) {
  std::string socket_id;
  auto ws = connect(&socket_id);
  // The server may close while frames are still being written.
  try {
    // Sending stops at the first exception, which is expected once the server closes mid-burst.
    for (int i = 0; i < 400; ++i) ws->send({{"event", "pusher:ping"}, {"data", json::object()}});
  } catch (const std::exception&) {
  }
  // Counts pong frames until the first frame that is not a pong, or until next() returns nothing.
  // Between 200 and 399 pongs are expected before the error.
  int pongs = 0;
  std::optional<json> frame;
  while ((frame = ws->next()) && (*frame)["event"] == "pusher:pong") ++pongs;
  ASSERT_TRUE(frame) << "closed without a reason after " << pongs << " pongs";
  EXPECT_EQ((*frame)["event"], "pusher:error");
  EXPECT_EQ((*frame)["data"]["code"], 4301);
  EXPECT_GE(pongs, 200);
  EXPECT_LT(pongs, 400);
  // After the error frame, nothing more may arrive within one second.
  EXPECT_FALSE(ws->next(std::chrono::milliseconds(1000)));
}

TEST_F(RealtimeTest, FirstPollGivesLatestIdForTheHighWaterMark) {
  // Three notifications for the cashier exist before the cashier signs in. The first poll without
  // after must list at least those and set latest_id to the last listed id, which a device can
  // keep as its starting point.
  for (int i = 0; i < 3; ++i) server().admin({"notify", "--email", kCashier, "--title", "Old " + std::to_string(i)});
  auto cashier = sign_in(server(), kCashier, kCashierPassword);
  const auto first = cashier.api("GET", "/notifications").json_body();
  ASSERT_GE(first["notifications"].size(), 3u);
  EXPECT_EQ(first["latest_id"], first["notifications"].back()["id"]);
}

}  // namespace
