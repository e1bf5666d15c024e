// libFuzzer target: one request through the server's own parsing and handlers (query, body
// JSON, sign-in, push, pull, realtime auth, returns, display pairing, arbitrary paths) against a
// demo store, as the owner or as the cashier, and one realtime client frame. The first byte picks the call; the rest up
// to the first newline is the query or path, and what follows is the body or frame.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "admin/demo_seed.hpp"
#include "api/routes.hpp"
#include "realtime/pusher_protocol.hpp"

using namespace tovik;

namespace {

// Which signed-in token, if any, a call sends as its Bearer header.
enum class As { nobody, owner, cashier };

struct Call {
  const char* method;
  const char* path;  // a trailing "/" takes the rest of the first line
  As as;
};

// The first input byte modulo kCallCount + 2 picks one of these or one of the two extra cases
// below. Some routes appear once for each role.
constexpr Call kCalls[] = {
    {"POST", "/mobile/v2/login", As::nobody},
    {"POST", "/mobile/v2/login/otp", As::nobody},
    {"POST", "/mobile/v2/password/forgot", As::nobody},
    {"POST", "/mobile/v2/password/reset", As::nobody},
    {"POST", "/mobile/v2/sync/push", As::owner},
    {"GET", "/mobile/v2/sync/pull", As::owner},
    {"POST", "/mobile/v2/realtime/auth", As::owner},
    {"GET", "/mobile/v2/notifications", As::owner},
    {"DELETE", "/mobile/v2/sessions/", As::owner},
    {"POST", "/mobile/v2/web-session", As::owner},
    {"POST", "/mobile/v2/pos/returns", As::owner},
    {"POST", "/mobile/v2/pos/display/push", As::owner},
    {"POST", "/display/pair", As::nobody},
    {"GET", "/mobile/v2/pos/sales/", As::cashier},
    {"POST", "/mobile/v2/pos/display/code", As::cashier},
    {"POST", "/mobile/v2/pos/returns", As::cashier},
    {"POST", "/mobile/v2/sync/push", As::cashier},
};
constexpr std::size_t kCallCount = sizeof kCalls / sizeof kCalls[0];

// Realtime subscriber that drops every message and close request.
class NullSubscriber : public realtime::Subscriber {
 public:
  void send(std::string) override {}
  void close() override {}
};

// Built once per process through world(). It holds a fresh temporary directory with a demo-seeded
// SQLite database, fast password hashing, the full route table, one token per role and one pushed
// sale, so every input runs against the same prepared store.
struct World {
  World() {
    char pattern[] = "/tmp/tovik-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place; without a directory nothing can run, so it aborts.
    if (!mkdtemp(pattern)) std::abort();
    dir = pattern;
    db = store::open_database("sqlite:" + (dir / "s.db").string());
    admin::seed_demo(*db, true);
    app = std::make_unique<api::App>(api::App{*db, {}, [] {}});
    app->config.fast_password_hash = true;
    api = std::make_unique<api::Api>(*app, router);
    api::register_routes(*api, router);
    owner = sign_in(R"({"email":"owner@demo.test","password":"demo-owner-1"})");
    cashier = sign_in(R"({"email":"cashier@demo.test","password":"demo-cashier-1"})");
    // A sale the returns can find.
    http::Request sale;
    sale.method = "POST";
    sale.path = "/mobile/v2/sync/push";
    sale.headers["Authorization"] = "Bearer " + owner;
    sale.body =
        R"({"operations":[{"op_id":"fuzz-sale","entity":"pos_sale","action":"upsert","uuid":"fuzz-sale",)"
        R"("data":{"pos_method":"cash","sold_at":"2026-03-01T09:00:00Z","items":[{"name":"Tea","quantity":3,"unit_price":2}]}}]})";
    (void)router.dispatch(sale);
  }
  // Signs in through the router itself and returns the token from the JSON reply. A reply without
  // a string token throws while World is being built.
  std::string sign_in(const std::string& body) {
    http::Request login;
    login.method = "POST";
    login.path = "/mobile/v2/login";
    login.body = body;
    return nlohmann::json::parse(router.dispatch(login).body)["token"];
  }
  // The database goes first, so it is closed before its directory is removed; removal errors are
  // ignored.
  ~World() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
  std::unique_ptr<store::Database> db;
  std::unique_ptr<api::App> app;
  http::Router router;
  std::unique_ptr<api::Api> api;
  std::string owner, cashier;
  realtime::Hub hub;
  // One subscriber shared by every realtime connection the fuzzer makes.
  std::shared_ptr<NullSubscriber> socket = std::make_shared<NullSubscriber>();
};

World& world() {
  static World w;
  return w;
}

}  // namespace

// Worked: bytes 0x05, "/x?a=1", newline, "{}" pick 5 % 19 = 5, the owner's GET
// /mobile/v2/sync/pull, with query a=1 and body "{}". The path part of the head is used only by
// calls whose path ends in "/".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no byte to pick a call with.
  if (size == 0) return 0;
  auto& w = world();
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto newline = input.find('\n');
  const auto head = input.substr(0, newline);
  // Without a newline, the whole input after the first byte is the head and the body is empty.
  const auto rest = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  const auto pick = static_cast<std::size_t>(data[0]) % (kCallCount + 2);

  // The last pick feeds the rest as one client frame to a new realtime connection, and the reply
  // is ignored.
  if (pick == kCallCount + 1) {
    realtime::PusherConnection connection(w.hub, {"key", "secret"}, "1.2", w.socket);
    (void)connection.on_frame(std::string(rest));
    return 0;
  }
  http::Request request;
  request.remote_ip = "127.0.0.1";
  request.body = std::string(rest);
  // The next-to-last pick sends the path part of the head as a GET with no token.
  if (pick == kCallCount) {
    // Any method and path: the router's own decoding.
    request.method = "GET";
    request.path = std::string(head.substr(0, head.find('?')));
  } else {
    const auto& call = kCalls[pick];
    request.method = call.method;
    request.path = call.path;
    // For example, head "abc?x=1" after "/mobile/v2/pos/sales/" gives the path
    // "/mobile/v2/pos/sales/abc".
    if (std::string_view(call.path).back() == '/') request.path += std::string(head.substr(0, head.find('?')));
    if (call.as != As::nobody)
      request.headers["Authorization"] = "Bearer " + (call.as == As::owner ? w.owner : w.cashier);
  }
  // Every HTTP pick takes its query from after the first '?' in the head.
  if (const auto q = head.find('?'); q != std::string_view::npos) request.query = http::parse_query(head.substr(q + 1));
  (void)w.router.dispatch(request);
  return 0;
}
