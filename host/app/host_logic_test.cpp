/*
 * Unit tests for the host's logic that needs no window: policy text, download naming, page path
 * checks, option parsing, the serve-mode gate and the bridge token. Tests that touch the disk work
 * in a fresh TempFolder, which is deleted on destruction. The gate tests build a Dispatcher whose
 * main-thread poster runs callbacks at once, so each request's reply is ready as soon as post
 * returns.
 */
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/content_security_policy.hpp"
#include "app/download_naming.hpp"
#include "app/file_access.hpp"
#include "app/options.hpp"
#include "app/serve_gate.hpp"
#include "bridge/command_error.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class TempFolder {
 public:
  // The random token gives each folder its own name, so repeated or parallel runs do not collide.
  TempFolder() : path_(fs::temp_directory_path() / ("tovik-test-" + random_bridge_token())) {
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Writes one byte, so the file exists and is not empty.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(ContentSecurityPolicy, FixedDirectivesThenConnectSources) {
  EXPECT_EQ(content_security_policy("http://127.0.0.1:5000", "http://127.0.0.1:5000"),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:; connect-src http://127.0.0.1:5000 https: http://localhost:* "
            "http://127.0.0.1:*");
  // When the two origins differ, both appear in connect-src, the page origin first.
  EXPECT_EQ(content_security_policy("tovik://app", "ipc:"),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:; connect-src tovik://app ipc: https: http://localhost:* http://127.0.0.1:*");
}

TEST(DownloadNaming, FileNameIsTheFinalComponentOrDownload) {
  // Covers both separator kinds, an empty suggestion, a trailing separator, a dot name and a
  // non-ASCII name that is kept as given.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.pdf", "report.pdf"},
      {"a/b/report.pdf", "report.pdf"},
      {"C:\\x\\y.csv", "y.csv"},
      {"", "download"},
      {"folder/", "download"},
      {"..", "download"},
      {"تقرير اليوم.pdf", "تقرير اليوم.pdf"},
  };
  for (const auto& [suggested, expected] : cases) EXPECT_EQ(download_file_name(suggested), expected) << suggested;
}

TEST(DownloadNaming, TakenNamesGetNumberedBeforeTheExtension) {
  TempFolder folder;
  touch(folder.path() / "report.pdf");
  touch(folder.path() / "notes");
  touch(folder.path() / "notes (2)");

  // Two downloads in flight at once must not pick the same name.
  std::set<fs::path> reserved;
  // The predicate sees both files on disk and names already handed out, the way concurrent
  // downloads would reserve them.
  auto taken = [&](const fs::path& p) { return file_exists(p) || reserved.contains(p); };
  const auto first = free_download_path(folder.path(), "report.pdf", taken);
  reserved.insert(first);
  const auto second = free_download_path(folder.path(), "report.pdf", taken);
  // report.pdf exists, so the first pick is "(2)"; the second call finds "(2)" reserved and moves
  // on to "(3)".
  EXPECT_EQ(first.filename(), "report (2).pdf");
  EXPECT_EQ(second.filename(), "report (3).pdf");

  // "notes" and "notes (2)" exist and "notes" has no extension, so the number goes at the end;
  // these calls use the default predicate.
  EXPECT_EQ(free_download_path(folder.path(), "notes").filename(), "notes (3)");
  EXPECT_EQ(free_download_path(folder.path(), "fresh.csv").filename(), "fresh.csv");
}

TEST(FileAccess, DocumentsAreWrittenInsideTheFolderOnly) {
  TempFolder documents;
  // create_folders makes the missing "TOVIK pro/backups" folders; the string holds three bytes,
  // one of them NUL, so its length is given explicitly.
  const auto written = write_document(documents.path(), "TOVIK pro/backups/day.bin", std::string("\0\1\2", 3), true);
  EXPECT_EQ(written, documents.path() / "TOVIK pro/backups/day.bin");
  EXPECT_EQ(fs::file_size(written), 3u);

  // Without create_folders the missing "new" folder makes the write fail; ".." and an absolute
  // path are refused before anything is written.
  EXPECT_THROW(write_document(documents.path(), "new/only.txt", "x", false), std::runtime_error);
  EXPECT_THROW(write_document(documents.path(), "../escape.txt", "x", true), std::runtime_error);
  EXPECT_THROW(write_document(documents.path(), "/etc/escape.txt", "x", true), std::runtime_error);
  // Confirms the refused ".." write left no file beside the documents folder.
  EXPECT_FALSE(fs::exists(documents.path().parent_path() / "escape.txt"));
}

TEST(FileAccess, PageReachesTheChosenFileAndTheDocumentsFolderOnly) {
  TempFolder root;
  const fs::path documents = root.path() / "Documents";
  fs::create_directories(documents / "sub");
  // A link inside Documents that points at its parent folder, to show that resolving links catches
  // an escape through them.
  fs::create_directory_symlink(root.path(), documents / "link-out");
  PagePaths paths(documents);
  const fs::path chosen = root.path() / "Desktop" / "report.pdf";

  // Files that do not exist yet still pass, and "sub/../c.pdf" normalises to a file directly
  // inside Documents.
  const fs::path allowed[] = {documents / "a.pdf", documents / "sub" / "new" / "b.pdf", documents / "sub/../c.pdf"};
  for (const auto& path : allowed) EXPECT_NO_THROW(paths.check(path)) << path;
  // The documents folder itself is refused because a path must go past it; "link-out" resolves to
  // the root, outside Documents.
  const fs::path refused[] = {
      chosen,  // not chosen yet
      documents,
      documents / ".." / "escape.pdf",
      documents / "link-out" / "escape.pdf",
      root.path() / ".config" / "autostart" / "run.desktop",
      "relative.pdf",
  };
  for (const auto& path : refused) EXPECT_THROW(paths.check(path), std::runtime_error) << path;

  // Registering a choice makes exactly that file reachable, not its siblings.
  paths.chosen(chosen);
  EXPECT_NO_THROW(paths.check(chosen));
  EXPECT_THROW(paths.check(chosen.parent_path() / "other.pdf"), std::runtime_error);
  paths.chosen(root.path() / "next.pdf");
  EXPECT_THROW(paths.check(chosen), std::runtime_error) << "a later choice replaces the earlier one";
}

TEST(Options, FlagsAndErrors) {
  // Mixes values given as the next argument with the inline --flag=value form.
  const auto options =
      parse_options({"--serve", "--port", "8123", "--token=abc", "--data-dir", "/tmp/d", "--secret-store", "file"});
  EXPECT_TRUE(options.serve);
  EXPECT_EQ(options.port, 8123);
  EXPECT_EQ(options.token, "abc");
  EXPECT_EQ(options.data_dir, fs::path("/tmp/d"));
  EXPECT_EQ(options.secret_backend, SecretBackend::file);

  // 70000 is past 16 bits, "12x" has trailing text, a lone --port lacks its value, "disk" is not a
  // backend, the flag is unknown, and "--token=" is empty.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{{"--port", "70000"},
                                                                                   {"--port", "12x"},
                                                                                   {"--port"},
                                                                                   {"--secret-store", "disk"},
                                                                                   {"--frobnicate"},
                                                                                   {"--token="}})
    EXPECT_THROW((void)parse_options(bad), std::invalid_argument) << bad[0];
}

class ServeGateTest : public ::testing::Test {
 protected:
  // The poster runs each closure inline. pool_ is declared before dispatcher_, so it is built
  // first and can be handed over by reference.
  ServeGateTest()
      : gate_("secret-token", "http://127.0.0.1:4000"),
        dispatcher_(make_table(), pool_, [](std::function<void()> f) { f(); }) {}

  static CommandTable make_table() {
    CommandTable table;
    table.add("echo", CommandKind::immediate, [](const json& args) { return args; });
    // The message ends in a byte that is not valid UTF-8, to check how error text is serialised
    // into the reply.
    table.add("fail", CommandKind::immediate, [](const json&) -> json { throw CommandError("broken \xff"); });
    return table;
  }

  // handle_ipc answers through a callback; with inline dispatch and inline posting it has already
  // fired when post returns.
  HttpReply post(IpcRequest request) {
    HttpReply result{0, "", ""};
    handle_ipc(gate_, dispatcher_, request, [&](HttpReply r) { result = std::move(r); });
    return result;
  }

  TaskPool pool_{1};
  ServeGate gate_;
  Dispatcher dispatcher_;
};

TEST_F(ServeGateTest, StatusCodes) {
  struct Case {
    IpcRequest request;
    int status;
    std::string body;
  };
  const std::string token = "secret-token";
  // An empty body becomes {}; a matching Origin is let in; a token differing in one letter, a
  // foreign host or another port gets 403; a number out of double range and nesting past 64 levels
  // get 400.
  const std::vector<Case> cases = {
      {{"echo", token, std::nullopt, R"({"a":[1,2]})"}, 200, R"({"a":[1,2]})"},
      {{"echo", token, "http://127.0.0.1:4000", ""}, 200, "{}"},
      {{"fail", token, std::nullopt, "{}"}, 400, "\"broken \xef\xbf\xbd\""},
      {{"nope", token, std::nullopt, "{}"}, 404, "\"command nope not found\""},
      {{"echo", std::nullopt, std::nullopt, "{}"}, 403, ""},
      {{"echo", "secret-tokeN", std::nullopt, "{}"}, 403, ""},
      {{"echo", token, "http://evil.example", "{}"}, 403, ""},
      {{"echo", token, "http://127.0.0.1:4001", "{}"}, 403, ""},
      {{"echo", token, std::nullopt, "{not json"}, 400, ""},
      {{"echo", token, std::nullopt, R"({"params":[1e400]})"}, 400, ""},
      {{"echo", token, std::nullopt, std::string(100000, '[') + std::string(100000, ']')},
       400,
       "\"request body is not JSON: JSON nested deeper than 64 levels\""},
  };
  for (const auto& c : cases) {
    const HttpReply reply = post(c.request);
    EXPECT_EQ(reply.status, c.status) << c.request.command << " " << c.request.body;
    EXPECT_EQ(reply.content_type, "application/json");
    if (!c.body.empty()) {
      EXPECT_EQ(reply.body, c.body);
    }
    // Every reply other than a 200 has a JSON string as its body: the message for the page.
    EXPECT_TRUE(json::parse(reply.body).is_string() || reply.status == 200) << reply.body;
  }
}

TEST_F(ServeGateTest, OversizedBodyIsRefusedBeforeParsing) {
  // handle_ipc uses the body's actual size as the length, so one byte past the limit gets 413
  // whatever the content is.
  IpcRequest request{"echo", "secret-token", std::nullopt, std::string(ServeGate::kMaxBodyBytes + 1, ' ')};
  EXPECT_EQ(post(std::move(request)).status, 413);
}

TEST_F(ServeGateTest, HeadersAloneDecideRefusals) {
  const std::uint64_t limit = ServeGate::kMaxBodyBytes;
  struct Case {
    IpcHeaders headers;
    int status;  // 0: let in
  };
  // The token is checked first, so a wrong token with an oversized length gets 403, not 413; a
  // request with no length is let in.
  const Case cases[] = {
      {{"secret-token", std::nullopt, 10}, 0},
      {{"secret-token", "http://127.0.0.1:4000", limit}, 0},
      {{"secret-token", std::nullopt, std::nullopt}, 0},  // chunked: counted as it arrives
      {{std::nullopt, std::nullopt, 10}, 403},
      {{"wrong", std::nullopt, limit + 1}, 403},
      {{"secret-token", "http://evil.example", 10}, 403},
      {{"secret-token", std::nullopt, limit + 1}, 413},
  };
  for (const auto& c : cases) {
    const auto refusal = refuse_ipc_headers(gate_, c.headers);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.headers.token.value_or("-");
  }
}

TEST(BridgeToken, RandomTokensAre32HexDigits) {
  // Expects 32 lowercase hex digits, and a second call that differs from the first.
  const auto a = random_bridge_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, random_bridge_token());
}

}  // namespace
}  // namespace tovik
