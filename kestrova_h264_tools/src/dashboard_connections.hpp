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

// Every open connection of the dashboard's HTTP server, for the deadline of each request head
// and the share of the waiting connections per client address: what keeps clients that trickle
// their requests from holding the server's connections.

#ifndef DASHBOARD_CONNECTIONS_HPP_
#define DASHBOARD_CONNECTIONS_HPP_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>

struct MHD_Connection;

namespace kestrova_h264_tools
{

/// Connections waiting for a request head that one client address may hold.
inline constexpr size_t kWaitingPerClient = 32;
/// Connections waiting for a request head that all clients together may hold.
inline constexpr size_t kWaitingLimit = 192;
/// A head must be complete this long after the connection was accepted or after the previous
/// response on it.
inline constexpr std::chrono::steady_clock::duration kHeadDeadline = std::chrono::seconds(3);

/// Every open connection of the server, for the head deadline and the share per client.
/// libmicrohttpd reports connections from its thread; a watchdog thread of this class shuts
/// down the late ones. One mutex guards the table, and libmicrohttpd closes a connection's
/// socket only after reporting it closed (daemon.c, MHD_cleanup_connections and the failure
/// path of internal_add_connection), so a socket number is never shut down after it was reused.
/// Every method may be called from libmicrohttpd's callbacks: none throws.
class ConnectionWatch
{
public:
  /// Starts the watchdog thread.
  ConnectionWatch();
  /// Stops the watchdog thread; connections still open are left to libmicrohttpd.
  ~ConnectionWatch();

  ConnectionWatch(const ConnectionWatch &) = delete;
  ConnectionWatch & operator=(const ConnectionWatch &) = delete;

  /// A new connection, waiting for its first head from now on. Makes room first: beyond the
  /// waiting connections allowed for its address, or for all, the longest-waiting ones go.
  void Started(MHD_Connection * connection) noexcept;

  /// libmicrohttpd is about to close the connection's socket.
  void Closed(MHD_Connection * connection) noexcept;

  /// A request line arrived; `refusal` says why its request will be refused (null: no reason).
  void RequestLine(MHD_Connection * connection, const char * refusal) noexcept;

  /// The request's head is complete: the deadline stops. Returns what RequestLine recorded.
  const char * HeadComplete(MHD_Connection * connection) noexcept;

  /// A request ended: a connection kept open waits for its next head from now on.
  void RequestEnded(MHD_Connection * connection) noexcept;

private:
  using Clock = std::chrono::steady_clock;

  struct Entry
  {
    int fd = -1;
    std::string client;              // the address's bytes, "" when unknown
    Clock::time_point since;         // start of the wait for a head
    bool waiting = true;             // for a head
    bool shut = false;               // shut down here; libmicrohttpd will close it
    const char * refusal = nullptr;  // of the current request, from its request line
  };

  static void ShutDown(Entry & entry);
  void Shed(const std::string * client, size_t limit);
  void Watch();

  std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::map<MHD_Connection *, Entry> connections_;
  std::thread watchdog_;  // last: starts when the rest is ready
};

}  // namespace kestrova_h264_tools

#endif  // DASHBOARD_CONNECTIONS_HPP_
