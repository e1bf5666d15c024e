// Several server processes over one PostgreSQL database: changes, realtime events and
// exactly-once pushes hold across them. Runs in the PostgreSQL pass (TOVIK_TEST_DB=postgres).
#include <libpq-fe.h>

#include <latch>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/pg_cluster.hpp"
#include "tests/support/session.hpp"
#include "tests/support/sync_ops.hpp"

using namespace tovik::testing;

namespace {

class ScaleOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Outside the PostgreSQL pass the test is skipped before any process starts, so a_ and b_ stay
    // null.
    if (!testing_postgres()) GTEST_SKIP() << "runs in the PostgreSQL pass (TOVIK_TEST_DB=postgres)";
    // db_ is the connection string that both processes are started with and that sql() connects
    // through, so all three see the same tables.
    db_ = PgCluster::shared().create_database();
    a_ = std::make_unique<ServerProcess>(std::vector<std::string>{}, ServerProcess::Hashing::fast, db_);
    b_ = std::make_unique<ServerProcess>(std::vector<std::string>{}, ServerProcess::Hashing::fast, db_);
  }

  // Rows of a statement run straight on the database, as text.
  std::vector<std::vector<std::string>> sql(const char* statement, const std::string& param = {}) const {
    // Each call opens its own connection and closes it before returning, so no connection is held
    // between statements or across the threads of a test.
    std::vector<std::vector<std::string>> out;
    PGconn* c = PQconnectdb(db_.c_str());
    const char* params[] = {param.c_str()};
    // With an empty param the parameter count is 0, so a statement with $1 must always get a
    // non-empty param; the last argument asks for text results, which is why every value comes
    // back as a string.
    PGresult* r = PQexecParams(c, statement, param.empty() ? 0 : 1, nullptr, params, nullptr, nullptr, 0);
    // EXPECT rather than ASSERT, so a failed statement still clears the result and finishes the
    // connection; only row-returning statements pass, since commands without rows report
    // PGRES_COMMAND_OK.
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(c);
    for (int i = 0; i < PQntuples(r); ++i) {
      out.emplace_back();
      // libpq gives an empty string for SQL NULL, so NULL and empty read the same here.
      for (int j = 0; j < PQnfields(r); ++j) out.back().emplace_back(PQgetvalue(r, i, j));
    }
    PQclear(r);
    PQfinish(c);
    return out;
  }

  // uuid -> version of every live record of a kind, read straight from the table.
  std::map<std::string, std::string> table(const std::string& kind) const {
    std::map<std::string, std::string> out;
    // Tombstones (deleted <> 0) are left out, and emplace keeps the first row if a uuid were ever
    // to repeat.
    for (const auto& row : sql("SELECT uuid, version FROM records WHERE kind = $1 AND deleted = 0", kind))
      out.emplace(row[0], row[1]);
    return out;
  }

  std::string db_;
  std::unique_ptr<ServerProcess> a_, b_;
};

// Built by hand so the caller picks the op_id; with the timestamp fixed, two calls with the same
// arguments give identical operations, which the duplicate test depends on.
json note_op(const std::string& op_id, const std::string& uuid, const std::string& body) {
  return {{"op_id", op_id},          {"entity", "note"},
          {"action", "upsert"},      {"uuid", uuid},
          {"base_version", nullptr}, {"client_updated_at", "2026-03-01T09:00:00.000Z"},
          {"data", {{"body", body}}}};
}

TEST_F(ScaleOutTest, APushThroughOneProcessReachesPullsAndSocketsOfTheOther) {
  auto owner_b = sign_in(*b_, kOwner, kOwnerPassword, "office");
  const auto config = owner_b.api("GET", "/realtime/config").json_body();
  // The socket is opened on B while all writes below go through A, so anything it hears had to
  // cross between processes.
  WsClient ws(b_->port(), "/app/" + config["key"].get<std::string>() + "?protocol=7");
  const auto hello = ws.next();
  ASSERT_TRUE(hello);
  // The hello's data is itself a JSON string, hence the second parse to reach the socket id.
  const std::string socket_id = json::parse((*hello)["data"].get<std::string>())["socket_id"];
  const auto channel = "private-" + config["channel"].get<std::string>();
  // A private channel needs an auth value the server issues for this socket id and channel name.
  const auto auth = owner_b.api("POST", "/realtime/auth", {{"socket_id", socket_id}, {"channel_name", channel}});
  ws.send({{"event", "pusher:subscribe"}, {"data", {{"auth", auth.json_body()["auth"]}, {"channel", channel}}}});
  // Waiting for the subscription before any push means later events can't be sent before the
  // socket is on the channel.
  ASSERT_TRUE(ws.next_event("pusher_internal:subscription_succeeded"));

  // A till on process A sells a product down to its alert: the owner's socket on B hears of it.
  auto till_a = sign_in(*a_, kOwner, kOwnerPassword, "till");
  // Stock 10 with alert 8: the sale of 3 below leaves 7, which is under the alert, so the
  // low-stock notification is raised on A.
  ASSERT_EQ(push(till_a, {op("product", "upsert", "p-tea",
                             {{"name", "Tea"}, {"price", 2}, {"stock", 10}, {"stock_alert", 8}})})[0]["status"],
            "applied");
  const auto sale =
      push(till_a, {op("pos_sale", "upsert", "sale-tea",
                       {{"pos_method", "cash"},
                        {"payment_method", "cash"},
                        {"sold_at", "2026-03-01T09:00:00.000Z"},
                        {"items", {{{"product_uuid", "p-tea"}, {"name", "Tea"}, {"quantity", 3}, {"unit_price", 2}}}},
                        {"subtotal", 6},
                        {"tax", 0},
                        {"total", 6}})})[0];
  ASSERT_EQ(sale["status"], "applied") << sale.dump();
  // The ten-second wait leaves room for the event to pass from A to B through the database.
  const auto event = ws.next_event("notification.created", std::chrono::seconds(10));
  ASSERT_TRUE(event) << "the event raised on A did not reach the socket on B";
  EXPECT_NE(json::parse((*event)["data"].get<std::string>())["title"].get<std::string>().find("Low stock"),
            std::string::npos);

  // Read through B: 10 - 3 = 7, and the sale shows up as an invoice there as well.
  EXPECT_EQ(find_by(all_of(owner_b, "product"), "uuid", "p-tea")["stock"], 7);
  EXPECT_FALSE(find_by(all_of(owner_b, "invoice"), "uuid", "sale-tea").is_null());

  // The admin command works on the shared database, and its events reach B's sockets too.
  EXPECT_EQ(a_->admin({"notify", "--email", kOwner, "--title", "Stocktake at six"})["ok"], true);
  const auto notice = ws.next_event("notification.created", std::chrono::seconds(10));
  ASSERT_TRUE(notice);
  EXPECT_EQ(json::parse((*notice)["data"].get<std::string>())["title"], "Stocktake at six");

  // The processes' listening connections are cut (as by a database restart): they listen again
  // and catch up on what was committed meanwhile.
  EXPECT_EQ(sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query = 'LISTEN tovik_events'").size(),
            2u);
  EXPECT_EQ(a_->admin({"notify", "--email", kOwner, "--title", "After the cut"})["ok"], true);
  // The socket on B can only hear this notice if B is listening again, or catches up from what was
  // committed, after its session was cut.
  const auto after_cut = ws.next_event("notification.created", std::chrono::seconds(10));
  ASSERT_TRUE(after_cut);
  EXPECT_EQ(json::parse((*after_cut)["data"].get<std::string>())["title"], "After the cut");
}

TEST_F(ScaleOutTest, TheSameOperationSentToBothProcessesAtOnceAppliesOnce) {
  const auto owner_a = sign_in(*a_, kOwner, kOwnerPassword, "till 1");
  const auto owner_b = sign_in(*b_, kOwner, kOwnerPassword, "till 1 again");
  // Versions travel as strings in JSON, so they are parsed to integers before subtracting.
  auto version_of = [&](const json& result) { return std::stoll(result["record"]["version"].get<std::string>()); };
  const auto before = version_of(push(owner_a, {note_op("mark-1", "mark", "before")})[0]);

  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    // Each round has its own op_id and uuid, so one round's result can't be taken for another's.
    const auto operation = note_op("dup-" + std::to_string(round), "dup-note-" + std::to_string(round), "once");
    json results[2];
    // Both threads wait at the latch and leave it together, so the two pushes of the same
    // operation race on the two processes.
    std::latch go(2);
    auto send = [&](const HttpClient& client, json& out) {
      go.arrive_and_wait();
      out = push(client, json::array({operation}))[0];
    };
    std::thread ta(send, std::cref(owner_a), std::ref(results[0]));
    std::thread tb(send, std::cref(owner_b), std::ref(results[1]));
    ta.join();
    tb.join();
    ASSERT_EQ(results[0]["status"], "applied") << results[0].dump();
    ASSERT_EQ(results[1]["status"], "applied") << results[1].dump();
    // Both replies carry one version: whichever came second got the first one's result instead of
    // a new change.
    EXPECT_EQ(results[0]["record"]["version"], results[1]["record"]["version"]) << "round " << round;
  }
  // Each operation took exactly one change number: none was applied twice.
  const auto after = version_of(push(owner_b, {note_op("mark-2", "mark", "after")})[0]);
  // Worked example: mark-1 gets version 100, the 25 rounds take 101 to 125, mark-2 gets 126, and
  // 126 - 100 = 26; any double apply would raise the difference.
  EXPECT_EQ(after - before, kRounds + 1);
}

TEST_F(ScaleOutTest, APullRunningWhileWritersCommitNeverMissesAChange) {
  constexpr int kWriters = 4, kBatches = 30;
  std::vector<HttpClient> writers;
  // w % 2 sends writers 0 and 2 through A and writers 1 and 3 through B.
  for (int w = 0; w < kWriters; ++w)
    writers.push_back(sign_in(w % 2 ? *b_ : *a_, kOwner, kOwnerPassword, "writer " + std::to_string(w)));
  const std::vector<HttpClient> readers = {sign_in(*a_, kOwner, kOwnerPassword, "reader a"),
                                           sign_in(*b_, kOwner, kOwnerPassword, "reader b")};

  // Writers upsert notes from a shared pool, so later commits also rewrite earlier records.
  std::atomic<int> running = kWriters;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      // A fixed seed per writer makes each run send the same batches.
      std::mt19937 rng(1000 + w);
      for (int batch = 0; batch < kBatches; ++batch) {
        json ops = json::array();
        // Each batch holds 1 to 8 operations.
        const int size = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < size; ++i)
          ops.push_back(note_op("w" + std::to_string(w) + "-" + std::to_string(batch) + "-" + std::to_string(i),
                                "pool-" + std::to_string(rng() % 60), "writer " + std::to_string(w)));
        // EXPECT inside the thread, since an ASSERT there would only leave the lambda and not stop
        // the test.
        for (const auto& r : push(writers[w], ops)) EXPECT_EQ(r["status"], "applied") << r.dump();
      }
      --running;
    });

  // One device pulls small pages all along, alternating between the processes.
  std::map<std::string, std::string> pulled;
  std::string cursor;
  for (int page = 0;; ++page) {
    // running is read before the pull: if no writer was left when this page started, the page saw
    // every commit, so a page without has_more can end the loop; read after the pull, a page
    // started before the last commit could end it.
    const bool writing = running > 0;
    // Pages of 7 across hundreds of commits, taken in turn from A and B with one cursor carried
    // between them.
    const auto reply = pull(readers[page % 2], "note", cursor, 7);
    for (const auto& r : reply["changes"].value("note", json::array()))
      pulled[r["uuid"]] = r["version"].get<std::string>();
    cursor = reply["cursor"];
    if (!writing && !reply["has_more"].get<bool>()) break;
  }
  for (auto& t : threads) t.join();

  // Every live note must have been pulled at the exact version the table holds.
  EXPECT_EQ(pulled, table("note"));
}

}  // namespace
