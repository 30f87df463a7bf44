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

// The dashboard under hostile HTTP clients: malformed and oversized requests and waves of quick
// connections against a monitor that must keep measuring, and, against a server in the test
// process, heads that trickle in and hundreds of slow connections that must not keep the page
// from other clients.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dashboard_test_support.hpp"
#include "kestrova_h264_testing/peer.hpp"
#include "kestrova_h264_testing/process.hpp"
#include "kestrova_h264_testing/test_main.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace kestrova_h264_tools::dashboard_test
{
namespace
{

namespace test = kestrova_h264_testing;

using sensor_msgs::msg::Image;
using test::Peer;
using test::Program;
using test::ScratchDir;

struct HostileCase
{
  const char * name;
  std::string request;
  int status;         // expected status; 0: any 4xx, or closed without an answer
  const char * says;  // text the answer's body holds ("" for any)
};

const std::string kHost = "Host: 127.0.0.1\r\nConnection: close\r\n";

std::string QueryOf(int arguments)
{
  std::string query = "?id=1";
  for (int i = 1; i < arguments; ++i) {
    query += "&a" + std::to_string(i) + "=1";
  }
  return query;
}

const HostileCase kHostile[] = {
  {"path traversal", "GET /../../../etc/passwd HTTP/1.1\r\n" + kHost + "\r\n", 404, ""},
  {"encoded traversal", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n" + kHost + "\r\n", 404, ""},
  {"traversal in a chart file name",
   "GET /dygraph.min.js/../../../../etc/passwd HTTP/1.1\r\n" + kHost + "\r\n", 404, ""},
  {"traversal from the page's script",
   "GET /dashboard.js/../../../../etc/passwd HTTP/1.1\r\n" + kHost + "\r\n", 404, ""},
  {"the page's file by its name", "GET /index.html HTTP/1.1\r\n" + kHost + "\r\n", 404, ""},
  {"the web directory", "GET /web/dashboard.js HTTP/1.1\r\n" + kHost + "\r\n", 404, ""},
  {"picture id not a number", "GET /decoded.jpg?id=../../x HTTP/1.1\r\n" + kHost + "\r\n", 400,
   "id must be"},
  {"picture id too long",
   "GET /decoded.jpg?id=" + std::string(40, '9') + " HTTP/1.1\r\n" + kHost + "\r\n", 400,
   "id must be"},
  {"picture id twice", "GET /decoded.jpg?id=1&id=2 HTTP/1.1\r\n" + kHost + "\r\n", 400,
   "id must be"},
  {"picture set never rendered", "GET /decoded.jpg?id=999999999999 HTTP/1.1\r\n" + kHost + "\r\n",
   404, "not kept"},
  {"other method", "POST /data.json HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\n\r\nhello", 405,
   ""},
  {"oversized header",
   "GET / HTTP/1.1\r\n" + kHost + "X-Filler: " + std::string(100000, 'a') + "\r\n\r\n", 0, ""},
  {"many headers",
   "GET / HTTP/1.1\r\n" + kHost +
     [] {
       std::string h;
       for (int i = 0; i < 5000; ++i) {
         h += "X-" + std::to_string(i) + ": v\r\n";
       }
       return h;
     }() +
     "\r\n",
   0, ""},
  {"oversized request line", "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\n" + kHost + "\r\n",
   0, ""},
  {"malformed request line", "GARBAGE\r\n\r\n", 0, ""},
  {"binary noise", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\0\0\0", 14), 0, ""},
  {"unsupported HTTP version", "GET / HTTP/2.0\r\n" + kHost + "\r\n", 505, ""},
  // Malformed heads: 400 with a status line, before any route is looked at.
  {"no Host in HTTP/1.1", "GET / HTTP/1.1\r\n\r\n", 400, "no Host"},
  {"two Host headers", "GET / HTTP/1.1\r\n" + kHost + "Host: example.com\r\n\r\n", 400, "two Host"},
  {"header name not a token", "GET / HTTP/1.1\r\n" + kHost + "X Y: 1\r\n\r\n", 400, "not a token"},
  {"control character in a header value", "GET / HTTP/1.1\r\n" + kHost + "X-A: a\x01z\r\n\r\n", 400,
   "control character"},
  {"lone CR in a header value", "GET / HTTP/1.1\r\n" + kHost + "X-A: a\rz\r\n\r\n", 400,
   "control character"},
  {"two different Content-Length",
   "POST /data.json HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
   400, "two different Content-Length"},
  {"Transfer-Encoding and Content-Length",
   "POST /data.json HTTP/1.1\r\n" + kHost +
     "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
   400, "both Transfer-Encoding and Content-Length"},
  {"chunked GET",
   "GET /data.json HTTP/1.1\r\n" + kHost +
     "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
   400, "with a body"},
  {"GET with a body", "GET /data.json HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\n\r\nhello", 400,
   "with a body"},
  {"HEAD with a body", "HEAD /data.json HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\n\r\nhello",
   400, ""},  // the answer to HEAD has no body to say why
  {"raw space in the path", "GET /data json HTTP/1.1\r\n" + kHost + "\r\n", 400, "space"},
  {"raw space in the query", "GET /decoded.jpg?id=1 2 HTTP/1.1\r\n" + kHost + "\r\n", 400, "space"},
  {"control character in the path", "GET /data.json\x01 HTTP/1.1\r\n" + kHost + "\r\n", 400,
   "control character"},
  {"%00 in the path", "GET /data.json%00 HTTP/1.1\r\n" + kHost + "\r\n", 400, "%00"},
  {"%00 in the query", "GET /decoded.jpg?id=1%00 HTTP/1.1\r\n" + kHost + "\r\n", 400, "%00"},
  {"too many query arguments", "GET /decoded.jpg" + QueryOf(9) + " HTTP/1.1\r\n" + kHost + "\r\n",
   400, "more than 8 query arguments"},
  // libmicrohttpd runs out of the connection's memory splitting these and closes the
  // connection before the server sees the request.
  {"far too many query arguments",
   "GET /decoded.jpg" + QueryOf(300) + " HTTP/1.1\r\n" + kHost + "\r\n", 0, ""},
};

// Hostile requests get a 4xx or a closed connection; the monitor keeps measuring, keeps
// serving, and its memory stays flat through a thousand quick connections.
TEST(DashboardHostile, HostileRequests)
{
  ScratchDir dir;
  const int port = FreePort();
  const std::string topic = "/hostile";
  Program monitor(
    MONITOR, {"--ros-args", "-p", "topic:=" + topic, "-p", "image:=" + (dir / "m.png"), "-p",
              "http_port:=" + std::to_string(port)});
  ASSERT_TRUE(monitor.WaitForText("dashboard at")) << monitor.Transcript();

  // A synthetic round trip at 20 Hz, so that the figures move.
  Peer peer;
  ASSERT_TRUE(peer.WaitForSubscribers<Image>(topic + "_new"));
  std::atomic<bool> streaming{true};
  std::thread stream([&] {
    while (streaming) {
      Image image;
      image.header.stamp = peer.node().now();
      image.encoding = "rgb8";
      image.width = 64;
      image.height = 48;
      image.step = 192;
      image.data.assign(192 * 48, 100);
      peer.Publish(topic, image);
      peer.Publish(topic + "_new", image);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  for (const HostileCase & c : kHostile) {
    SCOPED_TRACE(c.name);
    const std::string response = Exchange(port, c.request);
    const int status = StatusOf(response);
    if (c.status != 0) {
      EXPECT_EQ(status, c.status) << response.substr(0, 200);
      EXPECT_NE(BodyOf(response).find(c.says), std::string::npos) << response.substr(0, 300);
    } else {
      EXPECT_TRUE(response.empty() || (status >= 400 && status < 500)) << response.substr(0, 200);
    }
    if (status == 400) {
      EXPECT_EQ(HeaderOf(response, "Connection"), "close") << response.substr(0, 300);
    }
    EXPECT_EQ(response.find("root:"), std::string::npos);
  }
  ASSERT_EQ(StatusOf(Get(port, "/data.json")), 200);

  // The three pictures of the set the page is told to load match; a set that is not kept is
  // not replaced by another.
  std::smatch m;
  std::string data;
  ASSERT_TRUE(test::WaitUntil([&] {
    data = BodyOf(Get(port, "/data.json"));
    return std::regex_search(data, m, std::regex(R"("picture":\{"id":(\d+))"));
  }))
    << data;
  const uint64_t set = std::stoull(m[1]);
  for (const char * picture : {"/original.jpg", "/decoded.jpg", "/difference.jpg"}) {
    SCOPED_TRACE(picture);
    EXPECT_EQ(StatusOf(Get(port, picture + ("?id=" + std::to_string(set)))), 200);
    EXPECT_EQ(StatusOf(Get(port, picture + ("?id=" + std::to_string(set + 1000)))), 404);
    EXPECT_EQ(StatusOf(Get(port, picture)), 200);
  }

  // Waves of quick connections: each connects and closes at once, or after half a request, or
  // after a whole one without reading the answer. The server must then answer again, and the
  // second and third waves must not grow the monitor's memory.
  auto wave = [&] {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
      const int fd = Connect(port);
      if (fd >= 0) {
        const std::string request = i % 3 == 0 ? "" :
                                    i % 3 == 1 ? "GET /data.js" :
                                                 "GET /history.json HTTP/1.1\r\n" + kHost + "\r\n";
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        close(fd);
      }
    }
    int status = 0;
    for (int attempt = 0; attempt < 15 && status != 200; ++attempt) {
      status = StatusOf(Get(port, "/data.json"));
    }
    std::printf(
      "a wave of 1000 connections, until the server answered again: %.2f s\n",
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return status;
  };
  ASSERT_EQ(wave(), 200) << "the server does not answer after a wave of connections";
  const long rss_after_first = test::ResidentKb(monitor.pid());  // NOLINT(runtime/int)
  ASSERT_EQ(wave(), 200);
  ASSERT_EQ(wave(), 200);
  const long rss_after_third = test::ResidentKb(monitor.pid());  // NOLINT(runtime/int)
  std::printf(
    "monitor RSS: %ld kB after the first wave of 1000 connections, %ld kB after the "
    "third\n",
    rss_after_first, rss_after_third);
  EXPECT_LT(rss_after_third - rss_after_first, 4096) << "memory grows with connections";

  // Still serving and still measuring: a status line printed after the waves shows frames.
  const std::string page = Get(port, "/");
  EXPECT_EQ(StatusOf(page), 200);
  EXPECT_NE(page.find("kestrova_h264 monitor"), std::string::npos);
  const size_t before = monitor.Stdout().size();
  ASSERT_TRUE(monitor.WaitForText("monitor: in ")) << monitor.Transcript();
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const std::string later = monitor.Stdout().substr(before);
  EXPECT_TRUE(std::regex_search(later, std::regex(R"(monitor: in (1\d|2\d)\.\d/s)"))) << later;

  streaming = false;
  stream.join();
  monitor.Signal(SIGINT);
  EXPECT_EQ(monitor.Wait().code, 0) << monitor.Transcript();
}

// A head that trickles in a line every half second is cut off at its deadline, on a new
// connection and on one kept open after a response. Each line restarts libmicrohttpd's idle
// timeout, so without the deadline such a connection would stay open for good.
TEST(DashboardHostile, HeadDeadline)
{
  LocalServer local;
  for (const bool after_response : {false, true}) {
    const char * name = after_response ? "the next head after a response" : "a first head";
    SCOPED_TRACE(name);
    Client client(local.port);
    if (after_response) {
      ASSERT_TRUE(client.Send(Request("GET", "/data.json")));
      ASSERT_EQ(StatusOf(client.Next()), 200);
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\n"));
    bool closed = false;
    for (int line = 0; line < 40 && !closed; ++line) {
      client.Send("X-Line-" + std::to_string(line) + ": 1\r\n");
      closed = client.SecondsToClose(std::chrono::milliseconds(500)).has_value();
    }
    const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(closed) << "still open after " << seconds << " s";
    std::printf("%s sent a line every 0.5 s: connection closed after %.1f s\n", name, seconds);
    EXPECT_LT(seconds, 10.0);
  }
}

struct SlowCase
{
  const char * name;
  uint32_t first_address;  // of the slow clients, host order
  uint32_t addresses;      // how many, one after the other
};

const SlowCase kSlowCases[] = {
  {"from the probe's own address", INADDR_LOOPBACK, 1},
  {"from 10 other addresses", INADDR_LOOPBACK + 1, 10},
};

// 300 connections that each send one header line a second, and reconnect whenever the server
// drops them, do not keep the page from a client that asks for it, whether they come from the
// client's own address (one user's browser beside a runaway script) or from many.
TEST(DashboardHostile, SlowClients)
{
  constexpr size_t kSlow = 300;
  for (const SlowCase & c : kSlowCases) {
    SCOPED_TRACE(c.name);
    LocalServer local;
    std::atomic<bool> attacking{true};
    std::atomic<size_t> dropped{0};
    std::thread attacker([&] {
      std::vector<int> fds(kSlow, -1);
      for (size_t line = 0; attacking; ++line) {
        for (size_t i = 0; i < fds.size(); ++i) {
          int & fd = fds[i];
          if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};  // readable: the server closed it
            const std::string header = "X-Slow-" + std::to_string(line) + ": 1\r\n";
            if (poll(&p, 1, 0) != 0 || !SendAll(fd, header)) {
              close(fd);
              fd = -1;
              ++dropped;
            }
          }
          if (fd < 0) {
            fd = Connect(local.port, c.first_address + static_cast<uint32_t>(i) % c.addresses);
            if (fd >= 0 && !SendAll(fd, "GET / HTTP/1.1\r\n")) {
              close(fd);
              fd = -1;
            }
          }
        }
        for (int tick = 0; tick < 10 && attacking; ++tick) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      }
      for (const int fd : fds) {
        if (fd >= 0) {
          close(fd);
        }
      }
    });
    const auto attack_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the attack settles

    std::vector<double> seconds;
    for (int probe = 0; probe < 16; ++probe) {
      const auto start = std::chrono::steady_clock::now();
      const int status = StatusOf(Get(local.port, "/"));
      seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      EXPECT_EQ(status, 200) << "probe " << probe << " after " << seconds.back() << " s";
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    attacking = false;
    attacker.join();
    const double attack_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - attack_start).count();
    std::sort(seconds.begin(), seconds.end());
    std::printf(
      "300 slow connections %s: the page answered %zu probes in %.3f s median, %.3f s at most; "
      "the server dropped %zu of their connections in %.0f s (each time, they reconnected)\n",
      c.name, seconds.size(), seconds[seconds.size() / 2], seconds.back(), dropped.load(),
      attack_seconds);
    EXPECT_LT(seconds.back(), 5.0) << "the page was slow to answer";
  }
}

}  // namespace
}  // namespace kestrova_h264_tools::dashboard_test

int main(int argc, char ** argv)
{
  return kestrova_h264_testing::ProcessTestMain(argc, argv);
}
