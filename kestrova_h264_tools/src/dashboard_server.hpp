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

// The monitor's HTTP dashboard: a small fixed set of routes over a DashboardState, served by
// libmicrohttpd from one internal thread. Nothing a request names reaches the file system.

#ifndef DASHBOARD_SERVER_HPP_
#define DASHBOARD_SERVER_HPP_

#include <cstdint>
#include <string>

#include "dashboard_state.hpp"

struct MHD_Daemon;
struct MHD_Connection;

namespace kestrova_h264_tools
{

/// Serves, for GET and HEAD only:
///   /               the page
///   /data.json      DashboardState::FiguresJson()
///   /history.json   DashboardState::HistoryJson()
///   /original.jpg, /decoded.jpg, /difference.jpg   the pictures (optional query id=N)
///   /dygraph.min.js, /dygraph.min.css               the chart library, read once at start
/// Anything else is answered 404 (unknown path), 405 (other methods) or 400 (bad query);
/// libmicrohttpd itself answers 4xx to malformed requests and to requests too large for the
/// per-connection memory pool. Connections are limited in number and time out when idle.
class DashboardServer
{
public:
  /// Listens on `address` (an IPv4 or IPv6 literal) and `port` (1..65535). `chart_dir` holds
  /// dygraph.min.js and dygraph.min.css; without them the page shows its figures and pictures
  /// but no charts (see charts_available()). Throws std::runtime_error naming the address, port
  /// and reason when it cannot listen.
  DashboardServer(
    const std::string & address, int port, DashboardState & state,
    const std::string & chart_dir = "/usr/share/javascript/dygraphs");
  ~DashboardServer();

  DashboardServer(const DashboardServer &) = delete;
  DashboardServer & operator=(const DashboardServer &) = delete;

  /// "http://127.0.0.1:8090/" (IPv6 addresses in brackets).
  const std::string & url() const {return url_;}
  /// False when the chart library was not found at start.
  bool charts_available() const {return !chart_js_.empty();}

private:
  friend class DashboardRequests;  // libmicrohttpd's callbacks, in the source file

  /// Queues the answer to one request; returns libmicrohttpd's MHD_YES or MHD_NO.
  int Answer(MHD_Connection * connection, const std::string & url, const std::string & method);

  DashboardState & state_;
  std::string url_;
  std::string chart_js_;
  std::string chart_css_;
  MHD_Daemon * daemon_ = nullptr;
};

}  // namespace kestrova_h264_tools

#endif  // DASHBOARD_SERVER_HPP_
