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
// libmicrohttpd from one internal thread, with a deadline for each request's head and a share
// of the connections per client. Nothing a request names reaches the file system.

#ifndef DASHBOARD_SERVER_HPP_
#define DASHBOARD_SERVER_HPP_

#include <memory>
#include <string>

#include "dashboard_page.hpp"
#include "dashboard_state.hpp"

struct MHD_Daemon;
struct MHD_Connection;

namespace kestrova_h264_tools
{

class ConnectionWatch;

/// Serves, for GET and HEAD only:
///   /               the page (index.html of the web directory)
///   /dashboard.css, /dashboard.js                   its style and script (web directory)
///   /data.json      DashboardState::FiguresJson()
///   /history.json   DashboardState::HistoryJson()
///   /original.jpg, /decoded.jpg, /difference.jpg   the pictures (query id=N: of set N; 404
///                                                  when set N is no longer kept)
///   /dygraph.min.js, /dygraph.min.css               the chart library
/// The files are read once at start (DashboardPage). Every answer of the server carries its
/// Content-Type, X-Content-Type-Options: nosniff and a Content-Security-Policy that lets the
/// page run only the scripts it loads from the server.
/// Anything else is answered 404 (unknown path) or 405 (other methods, then the connection is
/// closed). HTTP/1.1 connections stay open for further requests, pipelined ones included.
///
/// Refused with 400 and a closed connection, before any route is looked at: a request target
/// with a space, a control character, a byte outside ASCII or %00 in it, more than 8 query
/// arguments, a header name that is not a token, a control character in a header value, no
/// Host header (HTTP/1.1) or two of them, two different Content-Length headers, both
/// Transfer-Encoding and Content-Length, and a GET or HEAD with a body.
///
/// libmicrohttpd (0.9.75) answers some malformed requests itself, before the server sees them:
/// 400 for a request line without an HTTP version or with words after it, a header line without
/// a colon and a Content-Length that is not a number; 505 for HTTP versions other than 1.x; 414
/// or 431 for a head beyond a connection's 16 KiB. It closes the connection without a status
/// when the request line has no space at all, and when the query has more arguments than the
/// 16 KiB can index (from about 120 long ones to 250 short ones). It hands on as if well-formed,
/// so that the server cannot tell: bare LF line ends, folded header lines, and a NUL byte inside
/// a header value or the request target (the text ends there).
///
/// Limits: 256 connections, 64 of them from one address. A connection's head must be complete
/// 3 s after it was accepted or after the previous response on it; one that is late is shut
/// down without an answer. Of the connections still waiting for their head, one address may
/// hold 32 and all together 192: a new connection beyond that shuts down the one that has waited
/// longest (of its own address first), so a client that trickles heads on many connections
/// cannot keep a fresh request out. A connection on which nothing moves for 5 s (a client that
/// stops reading its answer) is closed.
class DashboardServer
{
public:
  /// Listens on `address` (an IPv4 or IPv6 literal) and `port` (1..65535). `web_dir` holds
  /// index.html, dashboard.css and dashboard.js; `chart_dir` holds dygraph.min.js and
  /// dygraph.min.css, without which the page shows its figures and pictures but no charts (see
  /// charts_available()). Throws std::runtime_error naming the directory and the file when a
  /// file of the page is missing, and naming the address, port and reason when it cannot listen.
  DashboardServer(
    const std::string & address, int port, DashboardState & state,
    const std::string & web_dir = DefaultWebDir(),
    const std::string & chart_dir = kDefaultChartDir);
  ~DashboardServer();

  DashboardServer(const DashboardServer &) = delete;
  DashboardServer & operator=(const DashboardServer &) = delete;

  /// "http://127.0.0.1:8090/" (IPv6 addresses in brackets).
  const std::string & url() const { return url_; }
  /// False when the chart library was not found at start.
  bool charts_available() const { return page_.charts_available(); }

private:
  friend class DashboardRequests;  // libmicrohttpd's callbacks, in the source file

  /// Queues the answer to one complete, accepted GET or HEAD request; returns libmicrohttpd's
  /// MHD_YES or MHD_NO.
  int Answer(MHD_Connection * connection, const std::string & url);

  DashboardState & state_;
  std::string url_;
  DashboardPage page_;
  std::unique_ptr<ConnectionWatch> watch_;  // outlives the daemon, which reports to it
  MHD_Daemon * daemon_ = nullptr;
};

}  // namespace kestrova_h264_tools

#endif  // DASHBOARD_SERVER_HPP_
