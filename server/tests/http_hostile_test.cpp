// Hostile requests against a real server: each gets a clear 4xx, the process stays up, and
// nothing is written.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "tests/support/server_suite.hpp"
#include "tests/support/session.hpp"

using namespace tovik::testing;

namespace {

// Sends malformed, deeply nested, oversized and unsigned requests to a server started with a
// 1048576-byte body cap and a cap of 8 connections per address, and checks that each is refused
// with the expected status and a non-empty message. After every case a status probe confirms the
// process still answers. The owner's pull cursor is read before and after, which shows nothing was
// written. Further cases check that hostile content inside an otherwise valid push is refused for
// that operation only, that a junk-filled entity filter gives the same page as a clean one, and
// that a ninth concurrent connection is closed until held ones are released.
std::string nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Wraps data as the data field of a single client upsert with a null base_version, so each case
// varies only the payload. The op_id and uuid are fixed, so every case built with it aims at the
// same record.
std::string push_body(const std::string& data) {
  return R"({"device_id":"d","device_time":"2026-03-01T09:00:00Z","operations":[{"op_id":"h1","entity":"client",)"
         R"("action":"upsert","uuid":"0195c0de-0000-7000-8000-0000000000aa","base_version":null,"data":)" +
         data + "}]}";
}

class HostileTest : public ServerSuite<HostileTest> {
 public:
  // The 1048576-byte body cap is what the 2 MiB case (2 × 1024 × 1024 = 2097152 bytes) goes over
  // to earn 413. The cap of 8 is the number of sockets the connection test holds open.
  static std::vector<std::string> server_args() {
    return {"--max-body", "1048576", "--max-connections-per-address", "8"};
  }

 protected:
  // The owner's whole pull from the beginning: any write changes its cursor.
  static std::string everything(const HttpClient& owner) {
    // value() yields an empty string when the reply carries no cursor field, so the comparison
    // reads the cursor alone and not the changes.
    return owner.api("GET", "/sync/pull?limit=1000").json_body().value("cursor", "");
  }
};

TEST_F(HostileTest, MalformedAndOversizedRequestsGetAClear4xxAndWriteNothing) {
  const auto owner = sign_in(server(), kOwner, kOwnerPassword);
  const HttpClient anonymous(server().port());
  // Read once before the table runs, so the final comparison covers every case together.
  const auto before = everything(owner);

  struct Case {
    const char* name;
    const HttpClient* client;
    std::string method, path, body;
    int status;
  };
  // The nesting depths range from far beyond any limit (300,000 and 100,000) to near it (70 for
  // the reset code, 62 array levels under data for a push). The nested-objects case never closes
  // its braces, so it is truncated as well as deep.
  const std::vector<Case> cases = {
      {"sign-in password nested 300,000 deep", &anonymous, "POST", "/login",
       R"({"email":"owner@demo.test","password":)" + nested(300000) + "}", 400},
      {"sign-in nested objects", &anonymous, "POST", "/login",
       std::string(100000, '{') + "\"a\":" + std::string(1, '1'), 400},
      {"reset code nested", &anonymous, "POST", "/password/reset", R"({"email":"x@y.z","code":)" + nested(70) + "}",
       400},
      {"number overflow", &anonymous, "POST", "/login", R"({"email":"owner@demo.test","password":1e400})", 400},
      {"invalid UTF-8", &anonymous, "POST", "/login", "{\"email\":\"\xff\xfe\",\"password\":\"x\"}", 400},
      {"not an object", &anonymous, "POST", "/password/forgot", "[1,2,3]", 400},
      {"body over the limit", &anonymous, "POST", "/login", std::string(2 * 1024 * 1024, ' '), 413},
      {"push data nested 100,000 deep", &owner, "POST", "/sync/push", push_body(nested(100000)), 400},
      {"push data nested just past the limit", &owner, "POST", "/sync/push",
       push_body(R"({"name":"Deep","tags":)" + nested(62) + "}"), 400},
      {"push without operations", &owner, "POST", "/sync/push", R"({"operations":{"a":1}})", 422},
      {"malformed cursor", &owner, "GET", "/sync/pull?cursor=%00%ff", "", 400},
      {"unsigned session", &anonymous, "POST", "/sync/push", push_body("{}"), 401},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> headers = {{"Content-Type", "application/json"}};
    // Only a signed-in client has a token. The anonymous client sends no Authorization header,
    // which is what makes the unsigned-session case expect 401.
    if (!c.client->token.empty()) headers["Authorization"] = "Bearer " + c.client->token;
    const auto reply = c.client->request(c.method, "/mobile/v2" + c.path, c.body, headers);
    // Only the first 200 characters of the reply are printed, so a reply echoing a multi-megabyte
    // body stays readable.
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body.substr(0, 200);
    EXPECT_FALSE(reply.json_body().value("message", "").empty()) << c.name;
    // ASSERT rather than EXPECT: once the server is down, later cases and the cursor check could
    // only add noise, so the test stops at the case that killed it.
    ASSERT_EQ(anonymous.request("GET", "/api/status").status, 200) << "the server died on: " << c.name;
  }
  EXPECT_EQ(everything(owner), before);
}

TEST_F(HostileTest, HostileContentInsideAValidPushIsRefusedPerOperation) {
  const auto owner = sign_in(server(), kOwner, kOwnerPassword);
  const auto before = everything(owner);
  // A sale whose lines come as JSON text nested deeper than any real document.
  const auto body =
      R"({"operations":[{"op_id":"h2","entity":"pos_sale","action":"upsert","uuid":"0195c0de-0000-7000-8000-0000000000ab",)"
      R"("data":{"items_json":")" +
      nested(5000) + R"(","subtotal":1,"total":1}}]})";
  // items_json is a JSON string, so the request envelope stays shallow and parses. Only the
  // server's reading of that string meets the 5000 levels.
  const auto reply = owner.api("POST", "/sync/push", json::parse(body));
  // The request as a whole succeeds with 200. The refusal appears only as status rejected on the
  // single operation's result.
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json_body()["results"][0]["status"], "rejected");
  EXPECT_EQ(everything(owner), before);
}

TEST_F(HostileTest, PullWithEndlessEntityListsAnswersTheSamePage) {
  const auto owner = sign_in(server(), kOwner, kOwnerPassword);
  const auto plain = owner.api("GET", "/sync/pull?limit=5&entities=product,client").json_body();
  std::string noisy = "/sync/pull?limit=5&entities=";
  // Each of 300 rounds repeats client and product, adds an unknown name and an empty entry, and
  // adds pos_sale. Matching the plain product,client page requires that duplicates, empty entries
  // and unknown names change neither the cursor nor the changes.
  for (int i = 0; i < 300; ++i) noisy += "client,product,nope" + std::to_string(i) + ",,pos_sale,";
  const auto reply = owner.api("GET", noisy);
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 200);
  EXPECT_EQ(reply.json_body()["cursor"], plain["cursor"]);
  EXPECT_EQ(reply.json_body()["changes"], plain["changes"]);
}

TEST_F(HostileTest, ConnectionsBeyondThePerAddressCapAreClosed) {
  namespace asio = boost::asio;
  // One io_context serves every socket here. The sockets are blocking, so no run() call is needed.
  asio::io_context io;
  const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), server().port());
  std::vector<asio::ip::tcp::socket> held;
  // Eight raw connections fill the per-address cap. They send nothing and stay open as long as
  // held keeps them.
  for (int i = 0; i < 8; ++i) {
    held.emplace_back(io);
    held.back().connect(at);
  }
  asio::ip::tcp::socket extra(io);
  // The TCP connect itself can still succeed. The cap shows when the server closes this
  // connection, so the test writes a request and reads one byte, expecting end of file or a reset
  // instead of a reply.
  extra.connect(at);
  const std::string request = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  boost::system::error_code ec;
  // Errors go into ec instead of being thrown, so a write refused by an already closed connection
  // does not end the test before the read is checked.
  asio::write(extra, asio::buffer(request), ec);
  char byte;
  asio::read(extra, asio::buffer(&byte, 1), ec);
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();

  // Destroying the sockets closes all eight held connections.
  held.clear();
  // Closed connections free their places.
  bool answered = false;
  // Up to 50 fresh clients give the server time to register the closes. The loop stops at the
  // first 200.
  for (int attempt = 0; attempt < 50 && !answered; ++attempt)
    answered = HttpClient(server().port()).request("GET", "/api/status").status == 200;
  EXPECT_TRUE(answered);
}

}  // namespace
