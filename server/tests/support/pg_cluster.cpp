/*
 * Runs a throwaway PostgreSQL server for tests. pg_bin_dir finds initdb and postgres; the
 * constructor makes a temporary folder, runs initdb into it, starts postgres listening only on a
 * Unix socket in that folder, and polls until connections are accepted. shut_down, which runs from
 * the destructor and on a failed start, sends SIGQUIT, reaps the process and deletes the folder.
 * create_database makes tovik_1, tovik_2 and so on and returns their URLs, and shared keeps one
 * cluster per process in a static slot until stop_shared resets it. Under root, the cluster runs
 * as the postgres or nobody user.
 */
#include "tests/support/pg_cluster.hpp"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace tovik::testing {
namespace fs = std::filesystem;

// A non-empty TOVIK_PG_BIN is the only place looked at, even when it lacks the programs; otherwise
// the highest numbered folder under /usr/lib/postgresql wins, then the first PATH entry holding
// both programs.
std::optional<fs::path> pg_bin_dir() {
  auto has_programs = [](const fs::path& dir) { return fs::exists(dir / "initdb") && fs::exists(dir / "postgres"); };
  if (const char* chosen = std::getenv("TOVIK_PG_BIN"); chosen && *chosen)
    return has_programs(chosen) ? std::optional<fs::path>(chosen) : std::nullopt;
  // Debian keeps the server programs off PATH, one folder per major version.
  std::optional<fs::path> best;
  int best_version = -1;
  // With an error code, a missing /usr/lib/postgresql leaves the loop empty instead of throwing.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const auto name = entry.path().filename().string();
    // atoi reads the leading digits, so folder 16 beats folder 15; a name without digits counts as
    // 0.
    const int version = std::atoi(name.c_str());
    if (version > best_version && has_programs(entry.path() / "bin")) {
      best_version = version;
      best = entry.path() / "bin";
    }
  }
  if (best) return best;
  if (const char* path = std::getenv("PATH")) {
    std::string all(path);
    // Going up to start == size visits the empty entry after a trailing colon; "/a::/b" yields
    // "/a", "" and "/b", and empty entries are skipped.
    for (std::size_t start = 0; start <= all.size();) {
      const auto end = std::min(all.find(':', start), all.size());
      const fs::path dir = all.substr(start, end - start);
      if (!dir.empty() && has_programs(dir)) return dir;
      start = end + 1;
    }
  }
  return std::nullopt;
}

namespace {

struct Identity {
  uid_t uid;
  gid_t gid;
};

// Who runs the cluster: root may not, so root hands it to an unprivileged system user.
std::optional<Identity> unprivileged() {
  // Not root: nullopt means the cluster runs as the current user.
  if (geteuid() != 0) return std::nullopt;
  for (const char* name : {"postgres", "nobody"})
    if (const passwd* pw = getpwnam(name)) return Identity{pw->pw_uid, pw->pw_gid};
  throw std::runtime_error("running as root, and neither the postgres nor the nobody user exists");
}

// Forks a child that drops to `as`, works in `dir`, writes its output to `log` and runs `args`.
// With die_with_parent the child gets SIGQUIT (PostgreSQL's immediate shutdown) when the
// calling thread ends.
pid_t spawn(const std::vector<std::string>& args, const std::optional<Identity>& as, const fs::path& dir,
            const fs::path& log, bool die_with_parent) {
  // Taken before fork so the child can tell whether this process is still its parent.
  const pid_t parent = getpid();
  // O_APPEND lets initdb and postgres share one log; O_CLOEXEC keeps the parent's descriptor out
  // of other execs, while the dup2 copies in the child lose that flag and stay open across execv.
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot write " + log.string());
  if (as && fchown(out, as->uid, as->gid) != 0) {
    close(out);
    throw std::runtime_error("cannot hand " + log.string() + " to the cluster's user");
  }
  const pid_t pid = fork();
  if (pid < 0) {
    close(out);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    // Groups are dropped before the user, since after setuid the process may no longer change
    // them; the distinct exit codes tell the failing step apart in the wait status.
    if (as && (setgroups(0, nullptr) != 0 || setgid(as->gid) != 0 || setuid(as->uid) != 0)) _exit(126);
    // Set after the change of user, which clears it.
    if (die_with_parent && (prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || getppid() != parent)) _exit(125);
    if (chdir(dir.c_str()) != 0) _exit(124);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    std::vector<char*> argv;
    // execv takes non-const pointers; the strings in args outlive the call, and argv[0] must be a
    // full path because execv does not search PATH.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Only reached when execv failed.
    _exit(127);
  }
  close(out);
  return pid;
}

std::string read_log(const fs::path& log) {
  std::string text;
  if (FILE* f = std::fopen(log.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  // Only the last 2000 characters are kept, enough for an error message.
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

struct ConnClose {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClear {
  void operator()(PGresult* r) const { PQclear(r); }
};

std::unique_ptr<PgCluster>& shared_slot() {
  static std::unique_ptr<PgCluster> cluster;
  return cluster;
}

}  // namespace

PgCluster::PgCluster() {
  const auto bin = pg_bin_dir();
  if (!bin)
    throw PgUnavailable(
        "the PostgreSQL server programs (initdb, postgres) are not installed; `make setup` installs them");
  const auto as = unprivileged();
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the folder's path.
  char pattern[] = "/tmp/tovik-pg-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  try {
    if (as && chown(dir_.c_str(), as->uid, as->gid) != 0)
      throw std::runtime_error("cannot hand " + dir_.string() + " to the cluster's user");
    const auto log = dir_ / "postgres.log";
    // The superuser is postgres with trust authentication, which lets the connection strings below
    // go without a password.
    const pid_t initdb = spawn({(*bin / "initdb").string(), "-D", (dir_ / "data").string(), "-U", "postgres", "-A",
                                "trust", "-E", "UTF8", "--locale=C", "--no-sync"},
                               as, dir_, log, false);
    int status = 0;
    waitpid(initdb, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("initdb failed:\n" + read_log(log));
    // Durability is no concern of a throwaway cluster; the socket is its only way in.
    pid_ = spawn({(*bin / "postgres").string(), "-D", (dir_ / "data").string(), "-k", dir_.string(), "-c",
                  "listen_addresses=", "-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off",
                  "-c", "max_connections=200"},
                 as, dir_, log, true);
    // A host that is a folder makes libpq use the Unix socket that -k placed there.
    const auto conninfo = "host=" + dir_.string() + " dbname=postgres user=postgres";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PQping(conninfo.c_str()) != PQPING_OK) {
      // Polling every 50 ms for up to 60 seconds; the WNOHANG check reports an early exit at once
      // instead of waiting out the deadline.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Already reaped, so shut_down must neither signal nor wait on it.
        pid_ = -1;
        throw std::runtime_error("postgres exited at start:\n" + read_log(log));
      }
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("postgres did not accept connections:\n" + read_log(log));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  } catch (...) {
    // A throwing constructor runs no destructor, so the started process and the folder are cleaned
    // up here.
    shut_down();
    throw;
  }
}

PgCluster::~PgCluster() { shut_down(); }

void PgCluster::shut_down() {
  if (pid_ > 0) {
    kill(pid_, SIGQUIT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
  // With pid_ at -1 and the folder cleared, a second call does nothing.
  dir_.clear();
}

std::string PgCluster::address(const std::string& database) const {
  return "postgresql://postgres@/" + database + "?host=" + dir_.string();
}

std::string PgCluster::create_database() {
  // The counter belongs to this cluster, so each call gets a new name.
  const auto name = "tovik_" + std::to_string(++next_database_);
  // The deleters call PQfinish and PQclear even when a check below throws.
  std::unique_ptr<PGconn, ConnClose> c(PQconnectdb(address("postgres").c_str()));
  if (PQstatus(c.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c.get()));
  std::unique_ptr<PGresult, ResultClear> r(PQexec(c.get(), ("CREATE DATABASE " + name).c_str()));
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) throw std::runtime_error(PQerrorMessage(c.get()));
  return address(name);
}

PgCluster& PgCluster::shared() {
  auto& slot = shared_slot();
  if (!slot) slot = std::make_unique<PgCluster>();
  return *slot;
}

// Resetting runs the destructor, which shuts the shared cluster down; a later shared() starts a
// new one.
void PgCluster::stop_shared() { shared_slot().reset(); }

}  // namespace tovik::testing
