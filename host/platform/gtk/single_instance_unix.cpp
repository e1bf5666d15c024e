/*
 * Keeps a single running instance per runtime folder. The first process takes an exclusive flock
 * on instance.lock and listens on instance.sock beside it. Any later process sends its arguments
 * and working directory as one JSON line to that socket, then gets nullptr back. The winning
 * process holds a UnixSingleInstance that owns the lock and the listener for its lifetime. Its
 * listen method adds the socket to the GLib main loop and calls on_activate once per connection.
 * The lock, not the socket file, decides who runs, so a socket file left behind is removed and
 * bound again.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/unique_fd.hpp"

namespace tovik {

namespace {

namespace fs = std::filesystem;

std::runtime_error system_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Throws when the path plus its terminator does not fit sun_path. With Linux's 108-byte sun_path,
// at most 107 characters fit.
sockaddr_un socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) throw std::runtime_error("runtime folder path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Returns false on any socket, connect or send failure so the caller can retry. send may write
// only part of the message, hence the loop. MSG_NOSIGNAL keeps a peer that closed early from
// raising SIGPIPE.
bool hand_over(const fs::path& socket_path, const std::string& message) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  const auto address = socket_address(socket_path);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

class UnixSingleInstance final : public SingleInstance {
 public:
  UnixSingleInstance(UniqueFd lock, UniqueFd listener, fs::path socket_path)
      : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {}

  // Removing the source first means on_ready can no longer run with a pointer to this object. The
  // socket file is then deleted, and the lock is released when lock_ closes.
  ~UnixSingleInstance() override {
    if (source_) g_source_remove(source_);
    std::error_code ignored;
    fs::remove(socket_path_, ignored);
  }

  void listen(std::function<void()> on_activate) override {
    on_activate_ = std::move(on_activate);
    // this is handed to GLib as a raw pointer, which the destructor's g_source_remove makes safe
    // to drop. Calling listen twice would leave the first source registered.
    source_ = g_unix_fd_add(listener_.get(), G_IO_IN, &UnixSingleInstance::on_ready, this);
  }

 private:
  static gboolean on_ready(gint, GIOCondition, gpointer self_pointer) {
    auto* self = static_cast<UnixSingleInstance*>(self_pointer);
    // The listener is non-blocking, so a failed accept just keeps the watch running.
    UniqueFd peer(::accept4(self->listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer) return G_SOURCE_CONTINUE;
    // The peer writes its command line at once and closes; the arguments are
    // read to keep the protocol honest but not used.
    timeval timeout{1, 0};
    ::setsockopt(peer.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[4096];
    // Reads until the peer closes, an error occurs or the one-second timeout runs out. A silent
    // peer can therefore stall the main loop for at most a second per connection.
    while (::recv(peer.get(), buffer, sizeof buffer, 0) > 0) {
    }
    if (self->on_activate_) self->on_activate_();
    return G_SOURCE_CONTINUE;
  }

  UniqueFd lock_;
  UniqueFd listener_;
  fs::path socket_path_;
  std::function<void()> on_activate_;
  guint source_ = 0;
};

}  // namespace

// Returns the owning object when this process wins the lock, and nullptr once the arguments have
// been handed to the running instance. Throws on any other failure.
std::unique_ptr<SingleInstance> SingleInstance::acquire(const fs::path& folder, const std::vector<std::string>& args) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error(folder.string() + ": " + ec.message());
  ::chmod(folder.c_str(), 0700);
  const fs::path lock_path = folder / "instance.lock";
  const fs::path socket_path = folder / "instance.sock";

  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock) throw system_error(lock_path.string());

  // The flock is held for as long as this descriptor stays open, which is the life of the returned
  // UnixSingleInstance.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
    fs::remove(socket_path, ec);  // left by an instance that crashed
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener) throw system_error("instance socket");
    const auto address = socket_address(socket_path);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 8) != 0)
      throw system_error(socket_path.string());
    return std::make_unique<UnixSingleInstance>(std::move(lock), std::move(listener), socket_path);
  }
  // EWOULDBLOCK means another process holds the lock, and any other errno is a real failure.
  if (errno != EWOULDBLOCK) throw system_error(lock_path.string());

  // When the working directory cannot be read, the error code is set and the cwd field is empty
  // text. The replace handler substitutes invalid UTF-8 in arguments instead of throwing during
  // dump.
  nlohmann::json message = {{"args", args}, {"cwd", fs::current_path(ec).string()}};
  const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // The running instance may still be starting and not listen yet: try for a few seconds.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Fifty attempts 100 ms apart give the holder about five seconds to open its socket.
    if (hand_over(socket_path, text)) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("another instance is running but does not answer");
}

}  // namespace tovik
