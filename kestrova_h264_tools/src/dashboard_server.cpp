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
// connection, a connection limit overall and per address, and a watchdog thread that shuts down
// connections whose request head is late, so that hostile clients cost little, cannot keep the
// page from other clients and cannot stall the monitor's own thread. Requests are checked
// before any route is looked at; what libmicrohttpd does not show the server is listed in
// dashboard_server.hpp.

#include "dashboard_server.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "dashboard_page.hpp"

namespace kestrova_h264_tools
{

namespace
{

using Clock = std::chrono::steady_clock;

// Memory: up to 256 connections of 16 KiB each (4 MiB in all). One address may hold a quarter
// of them, so that clients behind other addresses always find room.
constexpr unsigned int kConnectionLimit = 256;
constexpr unsigned int kPerClientLimit = 64;
constexpr size_t kConnectionMemory = 16 * 1024;  // request line and headers must fit
// Connections waiting for a request head: per address and overall. Both stay below the limits
// above, so a new connection is always accepted and pushes out the longest-waiting one.
constexpr size_t kWaitingPerClient = 32;
constexpr size_t kWaitingLimit = 192;
// A head must be complete this long after the connection was accepted or its previous response
// went out; the watchdog looks this often.
constexpr Clock::duration kHeadDeadline = std::chrono::seconds(3);
constexpr Clock::duration kWatchPeriod = std::chrono::milliseconds(250);
// libmicrohttpd closes a connection on which nothing moved for this long (a client that does
// not read its answer).
constexpr unsigned int kIdleTimeoutSeconds = 5;
// The page sends one (id); a few more, such as a cache buster, are tolerated.
constexpr size_t kQueryArgumentLimit = 8;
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

// The client's address as a key for its share of the connections ("" when unknown).
std::string ClientKey(const sockaddr * address)
{
  if (address != nullptr && address->sa_family == AF_INET) {
    const auto * v4 = reinterpret_cast<const sockaddr_in *>(address);
    return std::string(reinterpret_cast<const char *>(&v4->sin_addr), sizeof(v4->sin_addr));
  }
  if (address != nullptr && address->sa_family == AF_INET6) {
    const auto * v6 = reinterpret_cast<const sockaddr_in6 *>(address);
    return std::string(reinterpret_cast<const char *>(&v6->sin6_addr), sizeof(v6->sin6_addr));
  }
  return "";
}

// Why a request target as it came on the request line (before any decoding) is refused; null
// when it is not. libmicrohttpd would cut the path at a decoded %00 and take "id=1%00" for 1.
const char * TargetRefusal(const char * target)
{
  if (target == nullptr) {
    return "no request target";
  }
  size_t arguments = 0;
  bool query = false;
  for (const char * p = target; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c >= 0x7f) {
      return "the request target holds a space, a control character or a byte outside ASCII";
    }
    if (c == '%' && p[1] == '0' && p[2] == '0') {
      return "the request target holds %00";
    }
    if (c == '?' && !query) {
      query = true;
      arguments = 1;
    } else if (c == '&' && query) {
      ++arguments;
    }
  }
  if (arguments > kQueryArgumentLimit) {
    return "more than 8 query arguments";
  }
  return nullptr;
}

bool SameText(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// What the checks of a request's headers need to know about them.
struct HeadFacts
{
  unsigned int hosts = 0;
  std::optional<std::string_view> content_length;
  bool lengths_differ = false;
  bool transfer_encoding = false;
  const char * refusal = nullptr;
};

MHD_Result CollectHeader(
  void * facts_pointer, MHD_ValueKind, const char * key, size_t key_size, const char * value,
  size_t value_size)
{
  auto & facts = *static_cast<HeadFacts *>(facts_pointer);
  static constexpr std::string_view kTokenCharacters =
    "!#$%&'*+-.^_`|~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const std::string_view name(key != nullptr ? key : "", key != nullptr ? key_size : 0);
  const std::string_view text(value != nullptr ? value : "", value != nullptr ? value_size : 0);
  if (name.empty() || name.find_first_not_of(kTokenCharacters) != std::string_view::npos) {
    facts.refusal = "a header name is not a token";
    return MHD_NO;
  }
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      facts.refusal = "a header value holds a control character";
      return MHD_NO;
    }
  }
  if (SameText(name, MHD_HTTP_HEADER_HOST)) {
    ++facts.hosts;
  } else if (SameText(name, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
    facts.lengths_differ = facts.lengths_differ ||
      (facts.content_length && *facts.content_length != text);
    facts.content_length = text;
  } else if (SameText(name, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
    facts.transfer_encoding = true;
  }
  return MHD_YES;
}

// Why a request is refused for its headers; null when it is not. libmicrohttpd has already
// answered a Content-Length that is not a number.
const char * HeadRefusal(
  MHD_Connection * connection, std::string_view method, std::string_view version)
{
  HeadFacts facts;
  MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &CollectHeader, &facts);
  if (facts.refusal != nullptr) {
    return facts.refusal;
  }
  if (facts.hosts > 1) {
    return "two Host headers";
  }
  if (facts.hosts == 0 && version != MHD_HTTP_VERSION_1_0) {
    return "no Host header";
  }
  if (facts.lengths_differ) {
    return "two different Content-Length headers";
  }
  if (facts.transfer_encoding && facts.content_length) {
    return "both Transfer-Encoding and Content-Length";
  }
  const bool body = facts.transfer_encoding ||
    (facts.content_length && facts.content_length->find_first_not_of('0') != std::string::npos);
  if (body && (method == MHD_HTTP_METHOD_GET || method == MHD_HTTP_METHOD_HEAD)) {
    return "a GET or HEAD request with a body";
  }
  return nullptr;
}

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
    [](void * found_pointer, MHD_ValueKind, const char * key, size_t key_size,
    const char * value, size_t value_size) {
      auto & f = *static_cast<Found *>(found_pointer);
      if (key != nullptr && std::string_view(key, key_size) == "id") {
        ++f.count;
        f.value = value != nullptr ? std::string_view(value, value_size) : std::string_view();
      }
      return MHD_YES;
    }, &found);
  if (found.count == 0) {
    return std::nullopt;
  }
  if (found.count > 1 || found.value.empty() || found.value.size() > 18 ||
    found.value.find_first_not_of("0123456789") != std::string_view::npos)
  {
    throw std::invalid_argument("id");
  }
  return std::stoull(std::string(found.value));
}

// Where the access handler's per-request pointer points once the request's head was accepted
// (on the handler's first call); libmicrohttpd resets it to null for the next request.
char accepted_head_marker;

}  // namespace

/// Every open connection of the server, for the head deadline and the share per client.
/// libmicrohttpd reports connections from its thread; a watchdog thread of this class shuts
/// down the late ones. One mutex guards the table, and libmicrohttpd closes a connection's
/// socket only after reporting it closed (daemon.c, MHD_cleanup_connections and the failure
/// path of internal_add_connection), so a socket number is never shut down after it was reused.
class ConnectionWatch
{
public:
  ConnectionWatch()
  : watchdog_([this] {Watch();})
  {
  }

  ~ConnectionWatch()
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    stop_signal_.notify_all();
    if (watchdog_.joinable()) {
      watchdog_.join();
    }
  }

  ConnectionWatch(const ConnectionWatch &) = delete;
  ConnectionWatch & operator=(const ConnectionWatch &) = delete;

  /// A new connection, waiting for its first head from now on. Makes room first: beyond the
  /// waiting connections allowed for its address, or for all, the longest-waiting ones go.
  void Started(MHD_Connection * connection) noexcept
  {
    const MHD_ConnectionInfo * fd_info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo * address_info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const int fd = fd_info != nullptr ? fd_info->connect_fd : -1;
    try {
      Entry entry;
      entry.fd = fd;
      entry.client = ClientKey(address_info != nullptr ? address_info->client_addr : nullptr);
      entry.since = Clock::now();
      std::lock_guard<std::mutex> lock(mutex_);
      Shed(&entry.client, kWaitingPerClient);
      Shed(nullptr, kWaitingLimit);
      connections_[connection] = std::move(entry);
    } catch (const std::exception &) {
      // Out of memory: a connection without a deadline would escape the limits, so it goes.
      if (fd >= 0) {
        shutdown(fd, SHUT_RDWR);
      }
    }
  }

  /// libmicrohttpd is about to close the connection's socket.
  void Closed(MHD_Connection * connection) noexcept
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(connection);
  }

  /// A request line arrived; `refusal` says why its request will be refused (null: no reason).
  void RequestLine(MHD_Connection * connection, const char * refusal) noexcept
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = connections_.find(connection);
    if (found != connections_.end()) {
      found->second.refusal = refusal;
    }
  }

  /// The request's head is complete: the deadline stops. Returns what RequestLine recorded.
  const char * HeadComplete(MHD_Connection * connection) noexcept
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = connections_.find(connection);
    if (found == connections_.end()) {
      return nullptr;
    }
    found->second.waiting = false;
    return found->second.refusal;
  }

  /// A request ended: a connection kept open waits for its next head from now on.
  void RequestEnded(MHD_Connection * connection) noexcept
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = connections_.find(connection);
    if (found != connections_.end()) {
      found->second.waiting = true;
      found->second.since = Clock::now();
      found->second.refusal = nullptr;
    }
  }

private:
  struct Entry
  {
    int fd = -1;
    std::string client;          // ClientKey
    Clock::time_point since;     // start of the wait for a head
    bool waiting = true;         // for a head
    bool shut = false;           // shut down here; libmicrohttpd will close it
    const char * refusal = nullptr;  // of the current request, from its request line
  };

  // Under mutex_. The peer sees the connection closed; libmicrohttpd reads the end of the
  // stream, closes the connection and reports it closed.
  static void ShutDown(Entry & entry)
  {
    if (entry.fd >= 0 && !entry.shut) {
      shutdown(entry.fd, SHUT_RDWR);
    }
    entry.shut = true;
  }

  // Under mutex_. Shuts down the longest-waiting connections of `client` (null: of every
  // client) until fewer than `limit` of them wait.
  void Shed(const std::string * client, size_t limit)
  {
    std::vector<Entry *> waiting;
    for (auto & item : connections_) {
      Entry & entry = item.second;
      if (entry.waiting && !entry.shut && (client == nullptr || entry.client == *client)) {
        waiting.push_back(&entry);
      }
    }
    if (waiting.size() < limit) {
      return;
    }
    const size_t excess = waiting.size() - limit + 1;
    std::partial_sort(
      waiting.begin(), waiting.begin() + excess, waiting.end(),
      [](const Entry * a, const Entry * b) {return a->since < b->since;});
    for (size_t i = 0; i < excess; ++i) {
      ShutDown(*waiting[i]);
    }
  }

  void Watch()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_signal_.wait_for(lock, kWatchPeriod, [this] {return stopping_;})) {
      const Clock::time_point late = Clock::now() - kHeadDeadline;
      for (auto & item : connections_) {
        if (item.second.waiting && item.second.since <= late) {
          ShutDown(item.second);
        }
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::map<MHD_Connection *, Entry> connections_;
  std::thread watchdog_;  // last: starts when the rest is ready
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

MHD_Result RespondText(MHD_Connection * connection, unsigned int status, const std::string & text)
{
  return Respond(connection, status, "text/plain; charset=utf-8", text.data(), text.size()) ?
         MHD_YES : MHD_NO;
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
  watch_ = std::make_unique<ConnectionWatch>();

  MHD_AccessHandlerCallback on_request = &DashboardRequests::OnRequest;
  MHD_NotifyConnectionCallback on_connection = &DashboardRequests::OnConnection;
  MHD_RequestCompletedCallback on_request_ended = &DashboardRequests::OnRequestEnded;
  void * (*on_request_line)(void *, const char *, MHD_Connection *) =
    &DashboardRequests::OnRequestLine;
  daemon_ = MHD_start_daemon(
    flags, static_cast<uint16_t>(port), nullptr, nullptr, on_request, this,
    MHD_OPTION_LISTEN_SOCKET, fd,
    MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
    MHD_OPTION_PER_IP_CONNECTION_LIMIT, kPerClientLimit,
    MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds,
    MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
    // Not 1: then libmicrohttpd closes the connection without an answer when the request
    // target holds a space. The server checks the target and the Host header itself.
    MHD_OPTION_STRICT_FOR_CLIENT, 0,
    MHD_OPTION_NOTIFY_CONNECTION, on_connection, this,
    MHD_OPTION_NOTIFY_COMPLETED, on_request_ended, this,
    MHD_OPTION_URI_LOG_CALLBACK, on_request_line, this,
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
    MHD_stop_daemon(daemon_);  // reports every connection closed to watch_
  }
}

int DashboardServer::Answer(MHD_Connection * connection, const std::string & url)
{
  auto reject = [&](unsigned int status, const std::string & text) {
      return RespondText(connection, status, text + "\n");
    };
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
      return reject(MHD_HTTP_BAD_REQUEST, "id must be one decimal number");
    }
    const auto jpeg = state_.Picture(*kind, id);
    if (!jpeg) {
      return reject(MHD_HTTP_NOT_FOUND, id ?
               "picture set " + std::to_string(*id) + " is not kept (the newest few are)" :
               "no decoded frame yet");
    }
    return Respond(connection, MHD_HTTP_OK, "image/jpeg", jpeg->data(), jpeg->size(),
             id ? "max-age=60" : "no-store") ? MHD_YES : MHD_NO;
  } catch (const std::exception & e) {
    // A failed render: the request fails, the server and the monitor go on.
    return RespondText(connection, MHD_HTTP_INTERNAL_SERVER_ERROR, std::string(e.what()) + "\n");
  }
}

}  // namespace kestrova_h264_tools
