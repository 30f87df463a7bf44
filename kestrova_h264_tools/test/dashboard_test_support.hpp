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

// What the dashboard's tests share: raw HTTP clients over loopback (one exchange, or a kept-alive
// connection that reads one response at a time), the parts of a response, and a dashboard
// server in the test process over the installed page.

#ifndef DASHBOARD_TEST_SUPPORT_HPP_
#define DASHBOARD_TEST_SUPPORT_HPP_

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "dashboard_server.hpp"
#include "dashboard_state.hpp"

namespace kestrova_h264_tools::dashboard_test
{

/// 127.0.0.1:`port` (0: any port).
sockaddr_in Loopback(int port);

/// A socket connected to 127.0.0.1:`port`, or -1. `from` (host order, such as 0x7f000002 for
/// 127.0.0.2) is the client's address: every loopback address is this machine, so one test can
/// be many clients.
int Connect(int port, uint32_t from = INADDR_LOOPBACK);

/// Sends all of `bytes`; false when the connection refused them.
bool SendAll(int fd, const std::string & bytes);

/// A port that was free a moment ago.
int FreePort();

/// Sends `request` as it stands to 127.0.0.1:`port` and returns everything the server sends
/// until it closes or goes quiet for 2 s ("" when it closed without a word or refused).
std::string Exchange(int port, const std::string & request);

/// GET `path` on a connection of its own, closed after the answer.
std::string Get(int port, const std::string & path);

/// The status code of a response; 0 when there is none.
int StatusOf(const std::string & response);

/// The body of a response ("" without a complete head).
std::string BodyOf(const std::string & response);

/// The value of header `name` in a response's head; "" when it has none.
std::string HeaderOf(const std::string & response, const std::string & name);

/// "Host: 127.0.0.1\r\n".
extern const std::string kHostLine;

/// A request with a Host header, `more` headers and no body.
std::string Request(
  const std::string & method, const std::string & path, const std::string & more = "");

/// One client connection that reads responses one at a time, as a browser does on a kept-alive
/// connection. Closes its socket when it goes.
class Client
{
public:
  explicit Client(int port);
  ~Client();
  Client(const Client &) = delete;
  Client & operator=(const Client &) = delete;

  /// Sends all of `bytes`; false when the connection refused them.
  bool Send(const std::string & bytes);

  /// The next response: its head and the Content-Length bytes of body that follow (none for the
  /// answer to a HEAD request). "" when the connection closed or stayed quiet for 2 s first.
  std::string Next(bool head_request = false);

  /// Seconds until the server closes the connection (reading and dropping what it sends), or
  /// nullopt when it is still open after `limit`.
  std::optional<double> SecondsToClose(std::chrono::milliseconds limit);

private:
  // Appends what arrives to buffer_; false when the connection closed or stayed quiet.
  bool Receive();

  int fd_;
  std::string buffer_;
};

/// share/kestrova_h264_tools/web of the sourced workspace: the page's installed files.
std::string InstalledWebDir();

/// A dashboard server in the test process, over a state without pictures and the installed page.
struct LocalServer
{
  DashboardState state{10, 8.0, 640};
  int port = FreePort();
  DashboardServer server{"127.0.0.1", port, state, InstalledWebDir()};
};

}  // namespace kestrova_h264_tools::dashboard_test

#endif  // DASHBOARD_TEST_SUPPORT_HPP_
