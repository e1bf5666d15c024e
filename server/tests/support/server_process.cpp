/*
 * Starts the server binary as a child process for a test, listening on loopback at a port the OS
 * picks, and learns that port from the first line the child writes to stdout. Each instance owns a
 * fresh temporary directory that holds the server log and, when no store address is passed, a
 * SQLite file, or a new Postgres database when the environment asks for Postgres. stop() sends
 * SIGTERM and reaps the child. The destructor calls stop() and then deletes the directory. admin()
 * runs the same binary's admin subcommand against the same store and parses its stdout as JSON.
 */
#include "tests/support/server_process.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "tests/support/pg_cluster.hpp"

namespace tovik::testing {

// A non-empty environment value wins. Otherwise the compile-time path is used if it is defined,
// and the bare name if not.
std::string server_binary() {
  if (const char* chosen = std::getenv("TOVIK_SERVER_BIN"); chosen && *chosen) return chosen;
#ifdef TOVIK_SERVER_BIN
  return TOVIK_SERVER_BIN;
#else
  return "tovik-server";
#endif
}

// Only the exact value "postgres" selects Postgres. An unset or different value means SQLite.
bool testing_postgres() {
  const char* chosen = std::getenv("TOVIK_TEST_DB");
  return chosen && std::string(chosen) == "postgres";
}

namespace {
// unique_ptr deleters: a popen stream must be closed with pclose, which also waits for the shell,
// and an fdopen stream with fclose.
struct PipeClose {
  void operator()(FILE* f) const { pclose(f); }
};
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Wraps a string in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen). For example, it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
}  // namespace

ServerProcess::ServerProcess(std::vector<std::string> extra_args, Hashing hashing, std::string store)
    : db_address_(std::move(store)) {
  // mkdtemp rewrites the trailing XXXXXX in place, so the array must be writable and the created
  // path is read back from it.
  char pattern[] = "/tmp/tovik-server-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  // An empty store argument means each instance makes its own store.
  if (db_address_.empty())
    db_address_ =
        testing_postgres() ? PgCluster::shared().create_database() : "sqlite:" + (dir_ / "server.db").string();
  // out[0] is the parent's read end; out[1] becomes the child's stdout.
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  // Port 0 lets the OS choose a free port, so parallel tests do not collide; the chosen port is
  // parsed from the child's output below.
  std::vector<std::string> args = {server_binary(), "--listen", "127.0.0.1:0", "--db", db_address(),
                                   "--seed",        "demo",     "--threads",   "4"};
  if (hashing == Hashing::fast) args.emplace_back("--fast-password-hash");
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // Taken before fork so the child can compare it with getppid().
  const pid_t parent = getpid();
  pid_ = fork();
  // If the parent died before prctl took effect, the child has already been reparented, so the
  // getppid check makes it exit with 125 instead of running unowned.
  if (pid_ == 0) {
    // A crashed test leaves no server behind (the signal comes when the creating thread ends).
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(125);
    // Once dup2 has run, only fd 1 refers to the write end, so both raw pipe descriptors can be
    // closed.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const auto log = (dir_ / "server.log").string();
    // If the log cannot be opened, stderr stays inherited from the test.
    if (FILE* f = std::fopen(log.c_str(), "w")) dup2(fileno(f), STDERR_FILENO);
    std::vector<char*> argv;
    // argv points into the strings in args, which stay alive because execv does not return on
    // success.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails, for example when the binary is missing.
    _exit(127);
  }
  // The parent must drop its copy of the write end; otherwise fgets would block forever if the
  // child exited without printing.
  close(out[1]);
  std::unique_ptr<FILE, FileClose> in(fdopen(out[0], "r"));
  std::array<char, 256> line{};
  // A null result means the child closed stdout or exited before writing a line, so it is reaped
  // and the log path is reported.
  if (!std::fgets(line.data(), line.size(), in.get())) {
    stop();
    throw std::runtime_error("the server did not start; its log is in " + (dir_ / "server.log").string());
  }
  const std::string text(line.data());
  const auto colon = text.rfind(':');
  port_ = static_cast<unsigned short>(std::stoi(text.substr(colon + 1)));
}

ServerProcess::~ServerProcess() {
  stop();
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// Returns 0 if there is no child to stop, so a second call does nothing. Otherwise it returns the
// server's exit code, or -1 when a signal ended it.
int ServerProcess::stop() {
  if (pid_ <= 0) return 0;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each argument is quoted on its own so that spaces and quotes reach the admin command as single
// arguments. The command always runs with fast password hashing, and its whole stdout must form
// one JSON document or parse throws.
nlohmann::json ServerProcess::admin(const std::vector<std::string>& args) const {
  std::string cmd = quote(server_binary()) + " admin --db " + quote(db_address()) + " --fast-password-hash";
  for (const auto& a : args) cmd += " " + quote(a);
  std::unique_ptr<FILE, PipeClose> p(popen(cmd.c_str(), "r"));
  if (!p) throw std::runtime_error("popen failed");
  std::string output;
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), buf.size(), p.get())) output += buf.data();
  return nlohmann::json::parse(output);
}

}  // namespace tovik::testing
