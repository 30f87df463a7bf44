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
// connection (oversized headers get 431 from the library), a connection limit and an idle
// timeout, so hostile clients cost little and cannot stall the monitor's own thread.

#include "dashboard_server.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "dashboard_page.hpp"

namespace kestrova_h264_tools
{

namespace
{

// A client that sends half a request and closes leaves its connection open until the idle
// timeout, so the limit is generous and the timeout short: up to 256 such connections at
// 16 KiB each (4 MiB in all), each gone after 5 s.
constexpr unsigned int kConnectionLimit = 256;
constexpr unsigned int kIdleTimeoutSeconds = 5;
constexpr size_t kConnectionMemory = 16 * 1024;  // request line and headers must fit
constexpr size_t kChartFileLimit = 4 * 1024 * 1024;

// The whole file, or "" when it cannot be read or is implausibly large.
std::string ReadSmallFile(const std::string & path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return "";
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  return content.size() <= kChartFileLimit ? content : "";
}

// "id=N": N in decimal, at most 18 digits; nullopt when absent; throws when malformed.
std::optional<uint64_t> PictureId(MHD_Connection * connection)
{
  const char * text = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "id");
  if (text == nullptr) {
    return std::nullopt;
  }
  const size_t length = std::strlen(text);
  if (length == 0 || length > 18 || std::strspn(text, "0123456789") != length) {
    throw std::invalid_argument("id");
  }
  return std::stoull(text);
}

}  // namespace

/// libmicrohttpd's callbacks into the server.
class DashboardRequests
{
public:
  static MHD_Result OnRequest(
    void * self, MHD_Connection * connection, const char * url, const char * method,
    const char *, const char *, size_t *, void **)
  {
    auto * server = static_cast<DashboardServer *>(self);
    return server->Answer(connection, url ? url : "", method ? method : "") ? MHD_YES : MHD_NO;
  }
};

namespace
{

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
  if (status == MHD_HTTP_METHOD_NOT_ALLOWED) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  }
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued == MHD_YES;
}

bool RespondText(MHD_Connection * connection, unsigned int status, const std::string & text)
{
  return Respond(connection, status, "text/plain; charset=utf-8", text.data(), text.size());
}

}  // namespace

DashboardServer::DashboardServer(
  const std::string & address, int port, DashboardState & state, const std::string & chart_dir)
: state_(state)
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
    throw std::runtime_error(
            "dashboard: address '" + address + "' is not an IPv4 or IPv6 address");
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

  chart_js_ = ReadSmallFile(chart_dir + "/dygraph.min.js");
  chart_css_ = ReadSmallFile(chart_dir + "/dygraph.min.css");

  daemon_ = MHD_start_daemon(
    flags, static_cast<uint16_t>(port), nullptr, nullptr, &DashboardRequests::OnRequest, this,
    MHD_OPTION_LISTEN_SOCKET, fd,
    MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
    MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds,
    MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
    MHD_OPTION_STRICT_FOR_CLIENT, 1,  // HTTP/1.1 without Host, bare line feeds: 400
    MHD_OPTION_END);
  if (daemon_ == nullptr) {
    close(fd);
    throw std::runtime_error(
            "dashboard: the HTTP server did not start on " + address + " port " +
            std::to_string(port));
  }
}

DashboardServer::~DashboardServer()
{
  if (daemon_ != nullptr) {
    MHD_stop_daemon(daemon_);
  }
}

int DashboardServer::Answer(
  MHD_Connection * connection, const std::string & url, const std::string & method)
{
  auto reject = [&](unsigned int status, const std::string & text) {
      return RespondText(connection, status, text + "\n") ? MHD_YES : MHD_NO;
    };
  if (method != "GET" && method != "HEAD") {
    return reject(MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD");
  }
  try {
    if (url == "/") {
      const std::string & page = DashboardPage();
      return Respond(connection, MHD_HTTP_OK, "text/html; charset=utf-8", page.data(),
               page.size()) ? MHD_YES : MHD_NO;
    }
    if (url == "/data.json") {
      const std::string json = state_.FiguresJson();
      return Respond(connection, MHD_HTTP_OK, "application/json", json.data(), json.size()) ?
             MHD_YES : MHD_NO;
    }
    if (url == "/history.json") {
      const std::string json = state_.HistoryJson();
      return Respond(connection, MHD_HTTP_OK, "application/json", json.data(), json.size()) ?
             MHD_YES : MHD_NO;
    }
    if (url == "/dygraph.min.js" && !chart_js_.empty()) {
      return Respond(connection, MHD_HTTP_OK, "text/javascript", chart_js_.data(),
               chart_js_.size(), "max-age=3600") ? MHD_YES : MHD_NO;
    }
    if (url == "/dygraph.min.css" && !chart_css_.empty()) {
      return Respond(connection, MHD_HTTP_OK, "text/css", chart_css_.data(), chart_css_.size(),
               "max-age=3600") ? MHD_YES : MHD_NO;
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
      return reject(MHD_HTTP_BAD_REQUEST, "id must be a decimal number");
    }
    const auto jpeg = state_.Picture(*kind, id);
    if (!jpeg) {
      return reject(MHD_HTTP_NOT_FOUND, "no decoded frame yet");
    }
    return Respond(connection, MHD_HTTP_OK, "image/jpeg", jpeg->data(), jpeg->size(),
             id ? "max-age=60" : "no-store") ? MHD_YES : MHD_NO;
  } catch (const std::exception & e) {
    // A failed render: the request fails, the server and the monitor go on.
    return RespondText(connection, MHD_HTTP_INTERNAL_SERVER_ERROR,
             std::string(e.what()) + "\n") ? MHD_YES : MHD_NO;
  }
}

}  // namespace kestrova_h264_tools
