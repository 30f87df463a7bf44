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

// The connection table and its watchdog thread: a head that is late, or a waiting connection
// beyond its address's share, is shut down so that libmicrohttpd closes it.

#include "dashboard_connections.hpp"

#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace kestrova_h264_tools
{

namespace
{

// How often the watchdog looks for late heads.
constexpr std::chrono::steady_clock::duration kWatchPeriod = std::chrono::milliseconds(250);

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

}  // namespace

ConnectionWatch::ConnectionWatch() : watchdog_([this] { Watch(); })
{
}

ConnectionWatch::~ConnectionWatch()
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

void ConnectionWatch::Started(MHD_Connection * connection) noexcept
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

void ConnectionWatch::Closed(MHD_Connection * connection) noexcept
{
  std::lock_guard<std::mutex> lock(mutex_);
  connections_.erase(connection);
}

void ConnectionWatch::RequestLine(MHD_Connection * connection, const char * refusal) noexcept
{
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = connections_.find(connection);
  if (found != connections_.end()) {
    found->second.refusal = refusal;
  }
}

const char * ConnectionWatch::HeadComplete(MHD_Connection * connection) noexcept
{
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = connections_.find(connection);
  if (found == connections_.end()) {
    return nullptr;
  }
  found->second.waiting = false;
  return found->second.refusal;
}

void ConnectionWatch::RequestEnded(MHD_Connection * connection) noexcept
{
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = connections_.find(connection);
  if (found != connections_.end()) {
    found->second.waiting = true;
    found->second.since = Clock::now();
    found->second.refusal = nullptr;
  }
}

// Under mutex_. The peer sees the connection closed; libmicrohttpd reads the end of the stream,
// closes the connection and reports it closed.
void ConnectionWatch::ShutDown(Entry & entry)
{
  if (entry.fd >= 0 && !entry.shut) {
    shutdown(entry.fd, SHUT_RDWR);
  }
  entry.shut = true;
}

// Under mutex_. Shuts down the longest-waiting connections of `client` (null: of every client)
// until fewer than `limit` of them wait.
void ConnectionWatch::Shed(const std::string * client, size_t limit)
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
    [](const Entry * a, const Entry * b) { return a->since < b->since; });
  for (size_t i = 0; i < excess; ++i) {
    ShutDown(*waiting[i]);
  }
}

void ConnectionWatch::Watch()
{
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_signal_.wait_for(lock, kWatchPeriod, [this] { return stopping_; })) {
    const Clock::time_point late = Clock::now() - kHeadDeadline;
    for (auto & item : connections_) {
      if (item.second.waiting && item.second.since <= late) {
        ShutDown(item.second);
      }
    }
  }
}

}  // namespace kestrova_h264_tools
