/*
 * Helpers that build push operations and drive the push and pull endpoints through an HttpClient;
 * a non-200 reply fails the current test without stopping it. op() numbers its ids from one
 * process-wide counter. all_of() follows pull cursors page by page until the server reports there
 * is nothing more, so callers get complete lists without handling paging.
 */
#pragma once
// Sync operations as a till sends them, and reading records back, over HTTP.
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_client.hpp"

namespace tovik::testing {

// inline gives one counter shared by all translation units; it is never reset, so op ids only grow
// within a run.
inline int op_counter = 0;

// This machine's time moved by `offset_seconds`, as a device's clock would read it.
inline std::string device_time(long long offset_seconds = 0) {
  // An offset of -3600 gives the time one hour behind, formatted in UTC with the milliseconds
  // always .000.
  const auto now = std::chrono::system_clock::now() + std::chrono::seconds(offset_seconds);
  const auto t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  return buf;
}

inline json op(const std::string& entity, const std::string& action, const std::string& uuid, const json& data,
               const json& base_version = nullptr) {
  // Embedding the uuid and the counter makes, for example, the third call for "c1" produce
  // "op-3-c1". client_updated_at is fixed and does not follow device_time().
  json o = {{"op_id", "op-" + std::to_string(++op_counter) + "-" + uuid},
            {"entity", entity},
            {"action", action},
            {"uuid", uuid},
            {"base_version", base_version},
            {"client_updated_at", "2026-03-01T09:00:00.000Z"}};
  // Only upserts carry data; deletes and other actions omit the key.
  if (action == "upsert") o["data"] = data;
  return o;
}

inline json push(const HttpClient& client, const json& operations) {
  const auto reply = client.api("POST", "/sync/push",
                                {{"device_id", "dev-1"}, {"device_time", device_time()}, {"operations", operations}});
  // EXPECT rather than ASSERT, so the test continues and the results field is read from whatever
  // body came back.
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply.json_body()["results"];
}

inline json push(const HttpClient& client, std::initializer_list<json> operations) {
  // Lets callers write push(client, {op(...), op(...)}).
  return push(client, json(json::array_t(operations)));
}

inline json pull(const HttpClient& client, const std::string& entities, const std::string& cursor = {},
                 int limit = 500) {
  std::string path = "/sync/pull?limit=" + std::to_string(limit) + "&entities=" + entities;
  // An empty cursor starts from the beginning. Entities and cursor go into the query string
  // unencoded.
  if (!cursor.empty()) path += "&cursor=" + cursor;
  const auto reply = client.api("GET", path);
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply.json_body();
}

// Every current record of an entity, pulled from the beginning.
inline std::vector<json> all_of(const HttpClient& client, const std::string& entity) {
  std::vector<json> out;
  std::string cursor;
  for (;;) {
    const auto page = pull(client, entity, cursor, 1000);
    // A page can lack the entity's key when nothing of that kind changed within it.
    if (page["changes"].contains(entity))
      for (const auto& r : page["changes"][entity]) out.push_back(r);
    // The loop ends only when has_more is false; each pass resumes from the cursor of the page
    // just read.
    cursor = page["cursor"];
    if (!page["has_more"].get<bool>()) return out;
  }
}

inline json find_by(const std::vector<json>& records, const std::string& field, const std::string& value) {
  // Records whose field is missing or not a string are skipped. The first match is returned, or
  // null when none matches.
  for (const auto& r : records)
    if (r.value(field, json()).is_string() && r[field] == value) return r;
  return nullptr;
}

}  // namespace tovik::testing
