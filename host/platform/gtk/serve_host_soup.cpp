/*
 * Runs a libsoup HTTP server on loopback that serves embedded assets, takes POST commands under
 * /ipc/ and streams host events as server-sent events on /events. For every request, on_headers
 * runs before any body is read: it refuses bad command requests early and turns off body buffering
 * for everything else. on_request then routes the finished request by path. One ServeState on
 * run_serve's stack is shared by raw pointer with every callback for the whole main loop. Its
 * event_streams set holds the open event responses that send_event appends frames to. Command
 * replies may come later, so a command message is paused and held by a reference until the
 * dispatcher answers.
 */
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>

#include "app/assets.hpp"
#include "app/content_security_policy.hpp"
#include "app/serve_gate.hpp"
#include "bridge/json_text.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/host_context.hpp"

namespace tovik {

namespace {

// Reached by callbacks only through a raw pointer, so it must stay alive until the server stops
// calling them. event_streams holds each open /events response until that message emits finished.
struct ServeState {
  HostContext& host;
  ServeGate gate;
  std::string policy;
  GMainLoop* loop;
  std::set<SoupServerMessage*> event_streams;
};

// Gives the first value of a request header, or nullopt when it is absent, so callers can tell a
// missing header from an empty one.
std::optional<std::string> header(SoupServerMessage* msg, const char* name) {
  const char* value = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Every reply set here carries Cache-Control: no-store. The body is copied into libsoup, so the
// reply may be a temporary.
void set_reply(SoupServerMessage* msg, const HttpReply& reply) {
  soup_server_message_set_status(msg, static_cast<guint>(reply.status), nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control", "no-store");
  soup_server_message_set_response(msg, reply.content_type.c_str(), SOUP_MEMORY_COPY, reply.body.data(),
                                   reply.body.size());
}

void serve_ipc(ServeState& state, SoupServerMessage* msg, const char* path) {
  if (std::string_view(soup_server_message_get_method(msg)) != "POST") {
    set_reply(msg, {405, "application/json", "\"use POST for commands\""});
    return;
  }
  SoupMessageBody* request_body = soup_server_message_get_request_body(msg);
  GBytes* flat = soup_message_body_flatten(request_body);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(flat, &size));
  // Adding the length of "/ipc/" skips that prefix, so /ipc/ping passes "ping" on as the command
  // path. An empty body can give null data, which becomes an empty string. The body is copied
  // before the flattened bytes are released.
  IpcRequest request{path + std::string_view("/ipc/").size(), header(msg, "X-Tovik-Bridge"), header(msg, "Origin"),
                     std::string(data ? data : "", size)};
  g_bytes_unref(flat);

  // The reply may come later (background commands): keep the message paused until then.
  g_object_ref(msg);
  soup_server_message_pause(msg);
  // Whether handle_ipc answers at once or later, the callback sets the reply, unpauses and drops
  // the reference taken above. The callback must therefore run exactly once per message.
  handle_ipc(state.gate, state.host.dispatcher, request, [msg](HttpReply reply) {
    set_reply(msg, reply);
    soup_server_message_unpause(msg);
    g_object_unref(msg);
  });
}

// Checks the bridge query parameter with the same gate as commands. A null query table or a
// missing parameter is checked as nullopt and gets 403.
void serve_events(ServeState& state, SoupServerMessage* msg, GHashTable* query) {
  const char* token = query ? static_cast<const char*>(g_hash_table_lookup(query, "bridge")) : nullptr;
  if (!state.gate.token_ok(token ? std::optional<std::string_view>(token) : std::nullopt)) {
    set_reply(msg, {403, "application/json", "\"missing or wrong bridge token\""});
    return;
  }
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  // A chunked response with no final chunk stays open, so frames appended later by send_event go
  // out as further chunks.
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  soup_message_headers_set_content_type(headers, "text/event-stream", nullptr);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_server_message_set_status(msg, 200, nullptr);
  // A 14-byte event-stream comment line, which clients skip, gives the client a first chunk
  // straight away. It is static text, so libsoup does not copy it.
  soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_STATIC, ": connected\n\n", 14);
  state.event_streams.insert(msg);
  // Removing the message on finished keeps send_event from appending to a response whose
  // connection has gone. The unary plus gives the plain function pointer that G_CALLBACK needs.
  g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* finished, gpointer data) {
                     static_cast<ServeState*>(data)->event_streams.erase(finished);
                   }),
                   &state);
}

// HEAD is answered like GET, and other methods get 405. Each served asset carries the shared
// content security policy and nosniff.
void serve_asset(ServeState& state, SoupServerMessage* msg, const char* path) {
  const std::string_view method = soup_server_message_get_method(msg);
  if (method != "GET" && method != "HEAD") {
    set_reply(msg, {405, "text/plain", "method not allowed"});
    return;
  }
  const Asset* asset = find_asset(path);
  if (!asset) {
    set_reply(msg, {404, "text/plain", "not found"});
    return;
  }
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "Content-Security-Policy", state.policy.c_str());
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  soup_server_message_set_status(msg, 200, nullptr);
  // The mime type is copied into a std::string to give libsoup a terminated C string. The asset
  // bytes are passed as static memory, so libsoup keeps a pointer to them and does not copy.
  soup_server_message_set_response(msg, std::string(asset->mime_type).c_str(), SOUP_MEMORY_STATIC,
                                   reinterpret_cast<const char*>(asset->data), asset->size);
}

// Any path not under /ipc/ and not exactly /events is looked up as an asset, so an unknown path
// ends in 404 from serve_asset.
void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer data) {
  auto& state = *static_cast<ServeState*>(data);
  const std::string_view route(path);
  if (route.starts_with("/ipc/"))
    serve_ipc(state, msg, path);
  else if (route == "/events")
    serve_events(state, msg, query);
  else
    serve_asset(state, msg, path);
}

// A refused request's body is read off the connection and dropped, never kept;
// the connection then closes.
void refuse_early(SoupServerMessage* msg, const HttpReply& reply) {
  set_reply(msg, reply);
  // Closing the connection afterwards keeps any unread rest of the refused body from being read as
  // a further request.
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  soup_message_body_set_accumulate(body, FALSE);
  soup_message_body_truncate(body);
}

// A chunked body declares no length: it is counted as it arrives.
void on_chunk(SoupServerMessage* msg, GBytes*, gpointer) {
  // The length is the body accumulated so far. With a limit of 1000, the chunk that brings the
  // total to 1001 triggers the 413 refusal.
  if (soup_server_message_get_request_body(msg)->length > static_cast<goffset>(ServeGate::kMaxBodyBytes))
    refuse_early(msg, {413, "application/json", "\"request body too large\""});
}

// Token, origin and declared length are checked before any of the body is read.
void on_headers(SoupServerMessage* msg, gpointer data) {
  const auto& state = *static_cast<ServeState*>(data);
  // The decision is taken from the URI path at got-headers time, before on_request has run for
  // this message.
  const bool command = std::string_view(g_uri_get_path(soup_server_message_get_uri(msg))).starts_with("/ipc/");
  if (!command) {
    // Nothing else reads a request body.
    soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
    return;
  }
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  IpcHeaders ipc{header(msg, "X-Tovik-Bridge"), header(msg, "Origin"), std::nullopt};
  // A length is known only under Content-Length encoding. A chunked request leaves it nullopt and
  // is capped by on_chunk as it arrives.
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
    ipc.content_length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
  if (auto refusal = refuse_ipc_headers(state.gate, ipc)) {
    refuse_early(msg, *refusal);
    return;
  }
  // Only command requests that passed the header checks watch each arriving chunk.
  g_signal_connect(msg, "got-chunk", G_CALLBACK(on_chunk), nullptr);
}

// Builds one event frame, for example name saved with payload {"id":1} gives "event: saved\ndata:
// {"id":1}\n\n". The frame is copied into each open stream, and unpausing lets libsoup resume
// writing the newly appended data.
void send_event(ServeState& state, const std::string& name, const nlohmann::json& payload) {
  const std::string frame = "event: " + name + "\ndata: " + to_json_text(payload) + "\n\n";
  for (SoupServerMessage* msg : state.event_streams) {
    soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY, frame.data(), frame.size());
    soup_server_message_unpause(msg);
  }
}

}  // namespace

// Blocks until SIGINT or SIGTERM and returns 0, or returns 1 when the address cannot be bound. The
// bound port is read back from the server's URIs, so when the options ask for port 0 the origin
// and the printed address use the port actually chosen.
int run_serve(HostContext& host, const ServeOptions& options) {
  GObjectPtr<SoupServer> server(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "server-header", "tovik", nullptr)));
  GError* error = nullptr;
  // Loopback only: the bridge must never be reachable from another machine.
  GObjectPtr<GSocketAddress> address(g_inet_socket_address_new_from_string("127.0.0.1", options.port));
  if (!soup_server_listen(server.get(), address.get(), static_cast<SoupServerListenOptions>(0), &error)) {
    std::fprintf(stderr, "tovik: cannot listen on 127.0.0.1:%u: %s\n", options.port, error->message);
    g_error_free(error);
    return 1;
  }
  GSList* uris = soup_server_get_uris(server.get());
  // Falls back to the requested port when the server reports no URI.
  const int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : options.port;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

  // The one origin feeds both the gate's Origin check and the content security policy.
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE), g_main_loop_unref);
  // state must outlive every callback given &state below, and it does so only while run_serve has
  // not returned.
  ServeState state{host, ServeGate(options.token, origin), content_security_policy(origin, origin), loop.get(), {}};

  // A null path registers the handler for every path, so on_request sees all requests.
  soup_server_add_handler(server.get(), nullptr, on_request, &state, nullptr);
  // Each new message gets the got-headers hook, so on_headers runs for every request before its
  // body is read.
  g_signal_connect(server.get(), "request-started", G_CALLBACK(+[](SoupServer*, SoupServerMessage* msg, gpointer data) {
                     g_signal_connect(msg, "got-headers", G_CALLBACK(on_headers), data);
                   }),
                   &state);
  host.events.add_sink(
      [&state](const std::string& name, const nlohmann::json& payload) { send_event(state, name, payload); });

  // The unary plus turns the captureless lambda into a plain GSourceFunc. Returning
  // G_SOURCE_REMOVE means each signal source fires once.
  auto quit = +[](gpointer loop_pointer) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop_pointer));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, quit, loop.get());
  g_unix_signal_add(SIGTERM, quit, loop.get());

  // This line tells the client where to connect and which token to present. The flush makes it
  // visible at once when stdout is a pipe.
  std::printf("serving %s/?bridge=%s\n", origin.c_str(), options.token.c_str());
  std::fflush(stdout);
  g_main_loop_run(loop.get());
  // Completing each open stream ends its chunked response before the server drops the connections.
  for (SoupServerMessage* msg : state.event_streams)
    soup_message_body_complete(soup_server_message_get_response_body(msg));
  soup_server_disconnect(server.get());
  return 0;
}

}  // namespace tovik
