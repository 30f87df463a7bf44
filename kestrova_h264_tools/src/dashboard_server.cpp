// Copyright 2026 Kestrova contributors
//
// Licensed under the Apache License, Version 2.0 (the "License");
// you may not use this file except in compliance with the License.
// You may obtain a copy of the License at
//
//     http://www.apache.org/licenses/LICENSE-2.0
//
// Unless required by applicable law or agreed to in writing, software
// distributed under the License is distributed on an "AS IS" BASIS,
// WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
// See the License for the specific language governing permissions and
// limitations under the License.

// The dashboard's HTTP side on libmicrohttpd: one polling thread, a bounded memory pool per
// connection, a connection limit overall and per address, the daemon's callbacks and the routes.
// Requests are checked before any route is looked at (dashboard_checks), and a watchdog shuts
// down connections whose request head is late (dashboard_connections), so that hostile clients
// cost little, cannot keep the page from other clients and cannot stall the monitor's own
// thread. What libmicrohttpd does not show the server is listed in dashboard_server.hpp.

#include "dashboard_server.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "dashboard_checks.hpp"
#include "dashboard_connections.hpp"
#include "dashboard_page.hpp"

namespace kestrova_h264_tools
{

namespace
{

// Memory: up to 256 connections of 16 KiB each (4 MiB in all). One address may hold a quarter
// of them, so that clients behind other addresses always find room.
constexpr unsigned int kConnectionLimit = 256;
constexpr unsigned int kPerClientLimit = 64;
constexpr size_t kConnectionMemory = 16 * 1024;  // request line and headers must fit
// The connections waiting for a request head stay below the limits above, so a new connection
// is always accepted and pushes out the longest-waiting one (ConnectionWatch).
static_assert(kWaitingPerClient < kPerClientLimit && kWaitingLimit < kConnectionLimit);
// libmicrohttpd closes a connection on which nothing moved for this long (a client that does
// not read its answer).
constexpr unsigned int kIdleTimeoutSeconds = 5;
// The page may run only what it loads from this server; inline styles are allowed for the
// chart library's legend, inline scripts are not.
constexpr const char * kContentPolicy =
  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
  "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The query's "id=N": N in decimal, at most 18 digits; nullopt when absent; throws
// std::invalid_argument when malformed or given twice.
std::optional<uint64_t> PictureId(MHD_Connection * connection)
{
  struct Found
  {
    unsigned int count = 0;
    std::string_view value;
  } found;
  MHD_get_connection_values_n(
    connection, MHD_GET_ARGUMENT_KIND,
    [](
      void * found_pointer, MHD_ValueKind, const char * key, size_t key_size, const char * value,
      size_t value_size) {
      auto & f = *static_cast<Found *>(found_pointer);
      if (key != nullptr && std::string_view(key, key_size) == "id") {
        ++f.count;
        f.value = value != nullptr ? std::string_view(value, value_size) : std::string_view();
      }
      return MHD_YES;
    },
    &found);
  if (found.count == 0) {
    return std::nullopt;
  }
  if (
    found.count > 1 || found.value.empty() || found.value.size() > 18 ||
    found.value.find_first_not_of("0123456789") != std::string_view::npos) {
    throw std::invalid_argument("id");
  }
  return std::stoull(std::string(found.value));
}

// Where the access handler's per-request pointer points once the request's head was accepted
// (on the handler's first call); libmicrohttpd resets it to null for the next request.
char accepted_head_marker;

// Queues `body` with `status` and `type`; the response copies the bytes.
bool Respond(
  MHD_Connection * connection, unsigned int status, const char * type, const void * body,
  size_t size, const char * cache = "no-store")
{
  MHD_Response * response =
    MHD_create_response_from_buffer(size, const_cast<void *>(body), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) {
    return false;
  }
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, cache);
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Content-Security-Policy", kContentPolicy);
  if (status == MHD_HTTP_METHOD_NOT_ALLOWED) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  }
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued == MHD_YES;
}

MHD_Result RespondText(MHD_Connection * connection, unsigned int status, const std::string & text)
{
  return Respond(connection, status, "text/plain; charset=utf-8", text.data(), text.size()) ?
           MHD_YES :
           MHD_NO;
}

}  // namespace

/// libmicrohttpd's callbacks into the server.
class DashboardRequests
{
public:
  // Called twice for a request: first when its head is complete, then when its body (none for
  // GET and HEAD) is read. A response queued on the first call makes libmicrohttpd discard the
  // rest of the request and close the connection after the response (MHD_queue_response in
  // connection.c); a response queued on the second lets the connection serve further requests.
  static MHD_Result OnRequest(
    void * self, MHD_Connection * connection, const char * url, const char * method,
    const char * version, const char *, size_t * upload_size, void ** request)
  {
    auto * server = static_cast<DashboardServer *>(self);
    const std::string_view verb = method != nullptr ? method : "";
    try {
      if (*request == nullptr) {
        const char * refusal = server->watch_->HeadComplete(connection);
        if (refusal == nullptr) {
          refusal = HeadRefusal(connection, verb, version != nullptr ? version : "");
        }
        if (refusal != nullptr) {
          return RespondText(
            connection, MHD_HTTP_BAD_REQUEST, std::string("bad request: ") + refusal + "\n");
        }
        if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD) {
          return RespondText(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD\n");
        }
        *request = &accepted_head_marker;
        return MHD_YES;
      }
      if (*upload_size != 0) {
        return MHD_NO;  // not reached: a GET or HEAD with a body was refused on the first call
      }
      return server->Answer(connection, url != nullptr ? url : "") == MHD_YES ? MHD_YES : MHD_NO;
    } catch (const std::exception &) {
      return MHD_NO;  // out of memory: libmicrohttpd closes the connection
    }
  }

  // Sees the request target before libmicrohttpd splits and decodes it.
  static void * OnRequestLine(void * self, const char * target, MHD_Connection * connection)
  {
    static_cast<DashboardServer *>(self)->watch_->RequestLine(connection, TargetRefusal(target));
    return nullptr;  // so that the access handler's first call finds *request null
  }

  static void OnRequestEnded(
    void * self, MHD_Connection * connection, void **, MHD_RequestTerminationCode)
  {
    static_cast<DashboardServer *>(self)->watch_->RequestEnded(connection);
  }

  static void OnConnection(
    void * self, MHD_Connection * connection, void **, MHD_ConnectionNotificationCode code)
  {
    ConnectionWatch & watch = *static_cast<DashboardServer *>(self)->watch_;
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      watch.Started(connection);
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      watch.Closed(connection);
    }
  }
};

DashboardServer::DashboardServer(
  const std::string & address, int port, DashboardState & state, const std::string & web_dir,
  const std::string & chart_dir)
: state_(state), page_(web_dir, chart_dir)
{
  if (port < 1 || port > 65535) {
    throw std::runtime_error("dashboard: port " + std::to_string(port) + " is not in 1..65535");
  }
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  sockaddr * socket_address = nullptr;
  socklen_t socket_address_size = 0;
  unsigned int flags = MHD_USE_AUTO_INTERNAL_THREAD;
  if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    socket_address = reinterpret_cast<sockaddr *>(&v4);
    socket_address_size = sizeof(v4);
    url_ = "http://" + address + ":" + std::to_string(port) + "/";
  } else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    socket_address = reinterpret_cast<sockaddr *>(&v6);
    socket_address_size = sizeof(v6);
    flags |= MHD_USE_IPv6;
    url_ = "http://[" + address + "]:" + std::to_string(port) + "/";
  } else {
    throw std::runtime_error("dashboard: address '" + address + "' is not an IPv4 or IPv6 address");
  }

  // Our own listening socket, so that a refusal (port in use, address not on this machine)
  // can be reported with its reason; libmicrohttpd closes it when the daemon stops.
  const int fd = socket(socket_address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throw std::runtime_error(std::string("dashboard: socket: ") + std::strerror(errno));
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (bind(fd, socket_address, socket_address_size) != 0 || listen(fd, 128) != 0) {
    const int error = errno;
    close(fd);
    throw std::runtime_error(
      "dashboard: cannot listen on " + address + " port " + std::to_string(port) + ": " +
      std::strerror(error));
  }

  watch_ = std::make_unique<ConnectionWatch>();

  MHD_AccessHandlerCallback on_request = &DashboardRequests::OnRequest;
  MHD_NotifyConnectionCallback on_connection = &DashboardRequests::OnConnection;
  MHD_RequestCompletedCallback on_request_ended = &DashboardRequests::OnRequestEnded;
  void * (*on_request_line)(void *, const char *, MHD_Connection *) =
    &DashboardRequests::OnRequestLine;
  daemon_ = MHD_start_daemon(
    flags, static_cast<uint16_t>(port), nullptr, nullptr, on_request, this,
    MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
    MHD_OPTION_PER_IP_CONNECTION_LIMIT, kPerClientLimit, MHD_OPTION_CONNECTION_TIMEOUT,
    kIdleTimeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
    // Not 1: then libmicrohttpd closes the connection without an answer when the request
    // target holds a space. The server checks the target and the Host header itself.
    MHD_OPTION_STRICT_FOR_CLIENT, 0, MHD_OPTION_NOTIFY_CONNECTION, on_connection, this,
    MHD_OPTION_NOTIFY_COMPLETED, on_request_ended, this, MHD_OPTION_URI_LOG_CALLBACK,
    on_request_line, this, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    close(fd);
    throw std::runtime_error(
      "dashboard: the HTTP server did not start on " + address + " port " + std::to_string(port));
  }
}

DashboardServer::~DashboardServer()
{
  if (daemon_ != nullptr) {
    MHD_stop_daemon(daemon_);  // reports every connection closed to watch_
  }
}

int DashboardServer::Answer(MHD_Connection * connection, const std::string & url)
{
  auto reject = [&](unsigned int status, const std::string & text) {
    return RespondText(connection, status, text + "\n");
  };
  try {
    if (const PageFile * file = page_.Find(url)) {
      return Respond(
               connection, MHD_HTTP_OK, file->type, file->body.data(), file->body.size(),
               file->cache) ?
               MHD_YES :
               MHD_NO;
    }
    if (url == "/data.json") {
      const std::string json = state_.FiguresJson();
      return Respond(connection, MHD_HTTP_OK, "application/json", json.data(), json.size()) ?
               MHD_YES :
               MHD_NO;
    }
    if (url == "/history.json") {
      const std::string json = state_.HistoryJson();
      return Respond(connection, MHD_HTTP_OK, "application/json", json.data(), json.size()) ?
               MHD_YES :
               MHD_NO;
    }
    std::optional<PictureKind> kind;
    if (url == "/original.jpg") {
      kind = PictureKind::kOriginal;
    } else if (url == "/decoded.jpg") {
      kind = PictureKind::kDecoded;
    } else if (url == "/difference.jpg") {
      kind = PictureKind::kDifference;
    }
    if (!kind) {
      return reject(MHD_HTTP_NOT_FOUND, "not found");
    }
    std::optional<uint64_t> id;
    try {
      id = PictureId(connection);
    } catch (const std::exception &) {
      return reject(MHD_HTTP_BAD_REQUEST, "id must be one decimal number");
    }
    const auto jpeg = state_.Picture(*kind, id);
    if (!jpeg) {
      return reject(
        MHD_HTTP_NOT_FOUND,
        id ? "picture set " + std::to_string(*id) + " is not kept (the newest few are)" :
             "no decoded frame yet");
    }
    return Respond(
             connection, MHD_HTTP_OK, "image/jpeg", jpeg->data(), jpeg->size(),
             id ? "max-age=60" : "no-store") ?
             MHD_YES :
             MHD_NO;
  } catch (const std::exception & e) {
    // A failed render: the request fails, the server and the monitor go on.
    return RespondText(connection, MHD_HTTP_INTERNAL_SERVER_ERROR, std::string(e.what()) + "\n");
  }
}

}  // namespace kestrova_h264_tools
