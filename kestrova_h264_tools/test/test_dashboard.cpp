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

// The monitor's dashboard seen the way a user sees it: the programs of `make run` stream, a
// headless Chromium opens the page, and the test reads the screenshot's pixels, the page's DOM
// and the data endpoint. Then hostile HTTP clients against a monitor that must keep measuring,
// and the HTTP server on its own: keep-alive, pipelining, the head deadline and slow clients.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dashboard_server.hpp"
#include "dashboard_state.hpp"
#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "kestrova_h264_testing/peer.hpp"
#include "kestrova_h264_testing/process.hpp"
#include "kestrova_h264_testing/test_main.hpp"
#include "png_writer.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace kestrova_h264_tools
{
namespace
{

namespace test = kestrova_h264_testing;

using kestrova_h264_msgs::msg::DualCompressedImage;
using sensor_msgs::msg::Image;
using test::EtcConfig;
using test::Peer;
using test::Program;
using test::ScratchDir;

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 1000;

// 127.0.0.1:`port` (0: any port).
sockaddr_in Loopback(int port)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A socket connected to 127.0.0.1:`port`, or -1. `from` (host order, such as 0x7f000002 for
// 127.0.0.2) is the client's address: every loopback address is this machine, so one test can
// be many clients.
int Connect(int port, uint32_t from = INADDR_LOOPBACK)
{
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    return -1;
  }
  sockaddr_in source = Loopback(0);
  source.sin_addr.s_addr = htonl(from);
  const sockaddr_in address = Loopback(port);
  if (bind(fd, reinterpret_cast<const sockaddr *>(&source), sizeof(source)) != 0 ||
    connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
  {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends all of `bytes`; false when the connection refused them.
bool SendAll(int fd, const std::string & bytes)
{
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

// A port that was free a moment ago.
int FreePort()
{
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
  {
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

// Sends `request` as it stands to 127.0.0.1:`port` and returns everything the server sends
// until it closes or goes quiet for 2 s ("" when it closed without a word or refused).
std::string Exchange(int port, const std::string & request)
{
  const int fd = Connect(port);
  if (fd < 0) {
    return "";
  }
  timeval timeout{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  SendAll(fd, request);  // the server may close while an oversized request is still being sent
  std::string response;
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      break;
    }
    response.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return response;
}

std::string Get(int port, const std::string & path)
{
  return Exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// The status code of a response; 0 when there is none.
int StatusOf(const std::string & response)
{
  std::smatch m;
  if (std::regex_search(response, m, std::regex(R"(^HTTP/1\.[01] (\d{3}))"))) {
    return std::stoi(m[1]);
  }
  return 0;
}

std::string BodyOf(const std::string & response)
{
  const size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

// The value of header `name` in a response's head; "" when it has none.
std::string HeaderOf(const std::string & response, const std::string & name)
{
  std::smatch m;
  const std::string head = response.substr(0, response.find("\r\n\r\n"));
  if (std::regex_search(head, m, std::regex("\r\n" + name + ": *([^\r]*)",
    std::regex::icase)))
  {
    return m[1];
  }
  return "";
}

// One client connection that reads responses one at a time, as a browser does on a kept-alive
// connection. Closes its socket when it goes.
class Client
{
public:
  explicit Client(int port)
  : fd_(Connect(port))
  {
    if (fd_ >= 0) {
      timeval timeout{2, 0};
      setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }
  }
  ~Client()
  {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  Client(const Client &) = delete;
  Client & operator=(const Client &) = delete;

  bool Send(const std::string & bytes) {return fd_ >= 0 && SendAll(fd_, bytes);}

  // The next response: its head and the Content-Length bytes of body that follow (none for the
  // answer to a HEAD request). "" when the connection closed or stayed quiet for 2 s first.
  std::string Next(bool head_request = false)
  {
    for (;;) {
      const size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const std::string length = HeaderOf(buffer_.substr(0, end + 4), "Content-Length");
        const size_t size = end + 4 + (head_request || length.empty() ? 0 : std::stoul(length));
        if (buffer_.size() >= size) {
          const std::string response = buffer_.substr(0, size);
          buffer_.erase(0, size);
          return response;
        }
      }
      if (!Receive()) {
        return "";
      }
    }
  }

  // Seconds until the server closes the connection (reading and dropping what it sends), or
  // nullopt when it is still open after `limit`.
  std::optional<double> SecondsToClose(std::chrono::milliseconds limit)
  {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < limit) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0 && !Receive()) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
    }
    return std::nullopt;
  }

private:
  // Appends what arrives to buffer_; false when the connection closed or stayed quiet.
  bool Receive()
  {
    char chunk[65536];
    const ssize_t n = fd_ >= 0 ? recv(fd_, chunk, sizeof(chunk), 0) : -1;
    if (n <= 0) {
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  std::string buffer_;
};

// A number of a flat JSON key ("key":1.5); NaN for null or absent.
double JsonNumber(const std::string & json, const std::string & key)
{
  std::smatch m;
  if (std::regex_search(json, m, std::regex("\"" + key + "\":(-?[0-9.eE+-]+)"))) {
    return std::stod(m[1]);
  }
  return NAN;
}

std::string JsonText(const std::string & json, const std::string & key)
{
  std::smatch m;
  if (std::regex_search(json, m, std::regex("\"" + key + "\":\"((?:[^\"\\\\]|\\\\.)*)\""))) {
    return m[1];
  }
  return "";
}

// A box of the page, in screenshot pixels.
struct Box
{
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// The part of `box` that a picture of `aspect` (width / height) covers, centred.
Box Fitted(const Box & box, double aspect)
{
  if (!(aspect > 0.0)) {
    return box;
  }
  if (box.w / static_cast<double>(box.h) > aspect) {
    const int w = static_cast<int>(box.h * aspect);
    return Box{box.x + (box.w - w) / 2, box.y, w, box.h};
  }
  const int h = static_cast<int>(box.w / aspect);
  return Box{box.x, box.y + (box.h - h) / 2, box.w, h};
}

// The page's data-layout attribute (HTML-escaped JSON) from a DOM dump.
bool LayoutBox(const std::string & dom, const std::string & name, Box * box)
{
  std::smatch m;
  const std::regex pattern("&quot;" + name + "&quot;:\\[(-?\\d+),(-?\\d+),(\\d+),(\\d+)\\]");
  if (!std::regex_search(dom, m, pattern)) {
    return false;
  }
  *box = Box{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  return true;
}

std::string ElementText(const std::string & dom, const std::string & id)
{
  std::smatch m;
  if (std::regex_search(dom, m, std::regex("id=\"" + id + "\"[^>]*>([^<]*)<"))) {
    return m[1];
  }
  return "";
}

struct Screenshot
{
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;

  const uint8_t * At(int x, int y) const
  {
    return &rgb[(static_cast<size_t>(y) * width + x) * 3];
  }

  // Mean and spread (standard deviation over all samples) of a box, inset by 2 pixels.
  void Stats(const Box & b, double * mean, double * spread) const
  {
    double sum = 0.0;
    double square = 0.0;
    size_t n = 0;
    for (int y = b.y + 2; y < b.y + b.h - 2; ++y) {
      for (int x = b.x + 2; x < b.x + b.w - 2; ++x) {
        for (int c = 0; c < 3; ++c) {
          const double v = At(x, y)[c];
          sum += v;
          square += v * v;
          ++n;
        }
      }
    }
    *mean = sum / n;
    *spread = std::sqrt(std::max(0.0, square / n - *mean * *mean));
  }

  // Mean absolute difference between two boxes of the same size.
  double Difference(const Box & a, const Box & b) const
  {
    double sum = 0.0;
    size_t n = 0;
    for (int y = 2; y < a.h - 2; ++y) {
      for (int x = 2; x < a.w - 2; ++x) {
        for (int c = 0; c < 3; ++c) {
          sum += std::abs(static_cast<int>(At(a.x + x, a.y + y)[c]) - At(b.x + x, b.y + y)[c]);
          ++n;
        }
      }
    }
    return sum / n;
  }

  // Pixels of a box for which `test(pixel)` holds.
  template<typename Test>
  size_t CountIf(const Box & b, Test test) const
  {
    size_t n = 0;
    for (int y = b.y; y < b.y + b.h; ++y) {
      for (int x = b.x; x < b.x + b.w; ++x) {
        n += test(At(x, y)) ? 1 : 0;
      }
    }
    return n;
  }

  // Pixels of a box within `tolerance` of a colour.
  size_t Count(const Box & b, int r, int g, int bl, int tolerance) const
  {
    return CountIf(b, [&](const uint8_t * p) {
        return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
               std::abs(p[2] - bl) <= tolerance;
      });
  }

  // Pixels of a box whose red, green and blue are clearly on (above 128) or off (below 64) as
  // `pattern` says ("110": red and green on, blue off).
  size_t Lit(const Box & b, const char * pattern) const
  {
    return CountIf(b, [&](const uint8_t * p) {
        for (int c = 0; c < 3; ++c) {
          if (pattern[c] == '1' ? p[c] <= 128 : p[c] >= 64) {
            return false;
          }
        }
        return true;
      });
  }

  // Pixels of a box that are clearly coloured (channels far apart).
  size_t Colourful(const Box & b) const
  {
    return CountIf(b, [](const uint8_t * p) {
        return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60;
      });
  }
};

// Runs headless Chromium on the page once: `mode` is "--dump-dom" or "--screenshot=<file>".
// Returns its standard output.
std::string Chromium(const std::string & url, const std::string & mode)
{
  ScratchDir profile;
  Program browser("/usr/bin/chromium", {
      "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
      "--user-data-dir=" + profile.path(),
      "--window-size=" + std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight),
      "--virtual-time-budget=5000", mode, url});
  const auto status = browser.Wait(std::chrono::seconds(90));
  EXPECT_TRUE(status.exited && status.code == 0) << status.Describe() << browser.Transcript();
  return browser.Stdout();
}

// The numbers of a status line, in the order the line prints them.
struct LineFigures
{
  double in_rate, h264_rate, mbits, out_rate, p50, p99;
  std::string psnr;
  uint64_t decoded, lost, in_flight;
};

bool ParseStatusLine(const std::string & line, LineFigures * f)
{
  static const std::regex pattern(
    R"(^monitor: in ([0-9.]+)/s  h264 ([0-9.]+)/s ([0-9.]+) Mbit/s ratio \S+  out ([0-9.]+)/s  )"
    R"(latency p50 ([0-9.]+) ms p99 ([0-9.]+) ms  PSNR (.+)  decoded (\d+)  lost (\d+)  )"
    R"(in flight (\d+)$)");
  std::smatch m;
  if (!std::regex_match(line, m, pattern)) {
    return false;
  }
  *f = LineFigures{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]),
    std::stod(m[5]), std::stod(m[6]), m[7], std::stoull(m[8]), std::stoull(m[9]),
    std::stoull(m[10])};
  return true;
}

struct StreamCase
{
  const char * name;
  const char * profile;       // shipped profile in share/kestrova_h264/config
  std::vector<std::string> source;  // camera_source parameters
  bool depth;
  const char * screenshot;    // file name under the test's binary directory
};

const StreamCase kStreams[] = {
  {"colour test pattern", "gst.yaml",
    {"-p", "width:=640", "-p", "height:=360", "-p", "rate:=15.0"}, false, "dashboard.png"},
  {"depth, lossless", "gst-lossless.yaml",
    {"-p", "encoding:=mono16", "-p", "width:=640", "-p", "height:=480", "-p", "rate:=15.0"},
    true, "dashboard-depth.png"},
};

// The page of a running `make run` stream, opened in a real browser: pictures that are not
// blank and match, charts with drawn points, and figures that are the monitor's status line.
TEST(Dashboard, PageInBrowser) {
  for (const StreamCase & c : kStreams) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const int port = FreePort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const std::string topic = "/dash/image_raw";
    const auto profile = EtcConfig::File(
      test::InstalledPath(std::string("share/kestrova_h264/config/") + c.profile));
    Program monitor(MONITOR, {"--ros-args", "-p", "topic:=" + topic,
        "-p", "image:=" + (dir / "m.png"), "-p", "http_port:=" + std::to_string(port)});
    ASSERT_TRUE(monitor.WaitForText("dashboard at " + url)) << monitor.Transcript();
    Program decoder(test::InstalledPath("lib/kestrova_h264/decode_all_app"),
      {"--ros-args", "-p", "topic_name:=" + topic + "/h264"}, profile);
    Program encoder(test::InstalledPath("lib/kestrova_h264/encode_all_app"),
      {"--ros-args", "-p", "topic_name:=" + topic, "-p", "original_frame:=true"}, profile);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<std::string> source_args = {"--ros-args", "-p", "topic:=" + topic};
    source_args.insert(source_args.end(), c.source.begin(), c.source.end());
    Program source(CAMERA_SOURCE, source_args);

    // A few seconds of history for the charts.
    ASSERT_TRUE(monitor.WaitForText("decoded 30", std::chrono::seconds(30)))
      << monitor.Transcript() << encoder.Transcript() << decoder.Transcript();
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // The data endpoint carries the status line the monitor printed, number for number.
    const std::string data = BodyOf(Get(port, "/data.json"));
    const std::string line = JsonText(data, "line");
    ASSERT_FALSE(line.empty()) << data;
    EXPECT_TRUE(monitor.WaitForText(line + "\n", std::chrono::seconds(3)))
      << line << "\n" << monitor.Stdout();
    LineFigures printed;
    ASSERT_TRUE(ParseStatusLine(line, &printed)) << line;
    EXPECT_NEAR(JsonNumber(data, "in_rate"), printed.in_rate, 0.051);
    EXPECT_NEAR(JsonNumber(data, "h264_rate"), printed.h264_rate, 0.051);
    EXPECT_NEAR(JsonNumber(data, "out_rate"), printed.out_rate, 0.051);
    EXPECT_NEAR(JsonNumber(data, "mbits"), printed.mbits, 0.0051);
    EXPECT_NEAR(JsonNumber(data, "latency_p50_ms"), printed.p50, 0.051);
    EXPECT_NEAR(JsonNumber(data, "latency_p99_ms"), printed.p99, 0.051);
    EXPECT_EQ(JsonText(data, "psnr"), printed.psnr);
    EXPECT_EQ(JsonNumber(data, "decoded"), printed.decoded);
    EXPECT_EQ(JsonNumber(data, "lost"), printed.lost);
    EXPECT_EQ(JsonNumber(data, "in_flight"), printed.in_flight);
    // Every camera frame is somewhere.
    EXPECT_EQ(JsonNumber(data, "in"), printed.decoded + printed.lost + printed.in_flight);
    EXPECT_GT(JsonNumber(data, "startup_s"), 0.0) << data;
    if (c.depth) {
      EXPECT_EQ(printed.psnr, "lossless") << line;
    }

    // The DOM after the page's scripts ran: its layout, and figures from one status line.
    const std::string dom = Chromium(url, "--dump-dom");
    ASSERT_NE(dom.find("data-ready=\"1\""), std::string::npos) << dom;
    const std::string dom_line = ElementText(dom, "line");
    EXPECT_NE(monitor.Stdout().find(dom_line + "\n"), std::string::npos) << dom_line;
    LineFigures shown;
    ASSERT_TRUE(ParseStatusLine(dom_line, &shown)) << dom_line;
    EXPECT_EQ(ElementText(dom, "f-decoded"), std::to_string(shown.decoded));
    EXPECT_EQ(ElementText(dom, "f-lost"), std::to_string(shown.lost));
    EXPECT_EQ(ElementText(dom, "f-in-flight"), std::to_string(shown.in_flight));
    EXPECT_EQ(ElementText(dom, "f-psnr"), shown.psnr);
    if (c.depth) {
      EXPECT_NE(dom.find("id=\"legend-bar\""), std::string::npos);
      EXPECT_TRUE(std::regex_search(dom, std::regex(R"(<span>\d+ mm</span>)"))) << dom;
    }
    Box original, decoded, difference;
    ASSERT_TRUE(LayoutBox(dom, "original", &original)) << dom;
    ASSERT_TRUE(LayoutBox(dom, "decoded", &decoded));
    ASSERT_TRUE(LayoutBox(dom, "difference", &difference));
    // The pictures keep their shape inside their boxes: look at the part they cover.
    const double aspect = JsonNumber(data, "width") / JsonNumber(data, "height");
    for (Box * b : {&original, &decoded, &difference}) {
      *b = Fitted(*b, aspect);
    }

    // The screenshot's pixels.
    const std::string file = std::string(SCREENSHOT_DIR) + "/" + c.screenshot;
    Chromium(url, "--screenshot=" + file);
    Screenshot shot;
    shot.rgb = ReadPngRgb(file, &shot.width, &shot.height);
    ASSERT_EQ(shot.width, static_cast<uint32_t>(kWindowWidth));
    std::printf("screenshot of the dashboard (%s): %s\n", c.name, file.c_str());
    double mean = 0.0;
    double spread = 0.0;
    for (const Box * b : {&original, &decoded}) {
      shot.Stats(*b, &mean, &spread);
      EXPECT_GT(spread, 30.0) << "a blank picture at " << b->x << "," << b->y;
    }
    // The images fill the boxes' width (letterboxed in height), so the two compare directly.
    EXPECT_LT(shot.Difference(original, decoded), c.depth ? 2.0 : 12.0);
    shot.Stats(difference, &mean, &spread);
    if (c.depth) {
      // Lossless: the difference is black.
      EXPECT_LT(mean, 3.0);
      EXPECT_GT(shot.Colourful(decoded), static_cast<size_t>(decoded.w * decoded.h / 3))
        << "depth is not colour-mapped";
    } else {
      EXPECT_GT(mean, 2.0) << "a lossy stream shows no difference at all";
      // The test pattern's seven bars (they scroll sideways), classified by which channels are
      // lit, along a line at a quarter of the picture's height.
      const Box line{decoded.x, decoded.y + decoded.h / 4, decoded.w, 1};
      for (const char * bar : {"111", "110", "011", "010", "101", "100", "001"}) {
        EXPECT_GT(shot.Lit(line, bar), 20u) << "bar " << bar << " not in the decoded picture";
      }
    }
    // Charts: each has points of its series' colour.
    const struct {const char * id; int r, g, b;} series[] = {
      {"chart-latency", 31, 119, 180}, {"chart-psnr", 44, 160, 44},
      {"chart-bitrate", 148, 103, 189}, {"chart-frames", 44, 160, 44}};
    for (const auto & s : series) {
      Box chart;
      ASSERT_TRUE(LayoutBox(dom, s.id, &chart)) << s.id;
      if (c.depth && std::string(s.id) == "chart-psnr") {
        continue;  // lossless: PSNR has no finite value to draw
      }
      EXPECT_GT(shot.Count(chart, s.r, s.g, s.b, 30), 40u) << s.id << " has no drawn series";
    }

    source.Signal(SIGINT);
    EXPECT_EQ(source.Wait().code, 0);
    encoder.Signal(SIGINT);
    decoder.Signal(SIGINT);
    EXPECT_EQ(encoder.Wait().code, 0) << encoder.Transcript();
    EXPECT_EQ(decoder.Wait().code, 0) << decoder.Transcript();
    monitor.Signal(SIGINT);
    ASSERT_EQ(monitor.Wait().code, 0) << monitor.Transcript();
    // The summary accounts for every frame: decoded, lost or in flight at exit.
    std::smatch m;
    const std::string out = monitor.Stdout();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(
        R"(monitor summary: (\d+) frames in: (\d+) decoded \(\d+ late\), (\d+) lost )"
        R"(\(\d+ before the first decoded frame\), (\d+) in flight at exit;)"))) << out;
    EXPECT_EQ(std::stoull(m[1]), std::stoull(m[2]) + std::stoull(m[3]) + std::stoull(m[4]));
    EXPECT_NE(out.find("s to the first decoded frame"), std::string::npos) << out;
  }
}

struct HostileCase
{
  const char * name;
  std::string request;
  int status;           // expected status; 0: any 4xx, or closed without an answer
  const char * says;    // text the answer's body holds ("" for any)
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
  {"traversal in a chart file name", "GET /dygraph.min.js/../../../../etc/passwd HTTP/1.1\r\n" +
    kHost + "\r\n", 404, ""},
  {"picture id not a number", "GET /decoded.jpg?id=../../x HTTP/1.1\r\n" + kHost + "\r\n", 400,
    "id must be"},
  {"picture id too long", "GET /decoded.jpg?id=" + std::string(40, '9') + " HTTP/1.1\r\n" +
    kHost + "\r\n", 400, "id must be"},
  {"picture id twice", "GET /decoded.jpg?id=1&id=2 HTTP/1.1\r\n" + kHost + "\r\n", 400,
    "id must be"},
  {"picture set never rendered", "GET /decoded.jpg?id=999999999999 HTTP/1.1\r\n" + kHost +
    "\r\n", 404, "not kept"},
  {"other method", "POST /data.json HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\n\r\nhello",
    405, ""},
  {"oversized header", "GET / HTTP/1.1\r\n" + kHost + "X-Filler: " + std::string(100000, 'a') +
    "\r\n\r\n", 0, ""},
  {"many headers", "GET / HTTP/1.1\r\n" + kHost + [] {
      std::string h;
      for (int i = 0; i < 5000; ++i) {
        h += "X-" + std::to_string(i) + ": v\r\n";
      }
      return h;
    }() + "\r\n", 0, ""},
  {"oversized request line", "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\n" + kHost +
    "\r\n", 0, ""},
  {"malformed request line", "GARBAGE\r\n\r\n", 0, ""},
  {"binary noise", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\0\0\0", 14), 0, ""},
  {"unsupported HTTP version", "GET / HTTP/2.0\r\n" + kHost + "\r\n", 505, ""},
  // Malformed heads: 400 with a status line, before any route is looked at.
  {"no Host in HTTP/1.1", "GET / HTTP/1.1\r\n\r\n", 400, "no Host"},
  {"two Host headers", "GET / HTTP/1.1\r\n" + kHost + "Host: example.com\r\n\r\n", 400,
    "two Host"},
  {"header name not a token", "GET / HTTP/1.1\r\n" + kHost + "X Y: 1\r\n\r\n", 400,
    "not a token"},
  {"control character in a header value", "GET / HTTP/1.1\r\n" + kHost + "X-A: a\x01z\r\n\r\n",
    400, "control character"},
  {"lone CR in a header value", "GET / HTTP/1.1\r\n" + kHost + "X-A: a\rz\r\n\r\n", 400,
    "control character"},
  {"two different Content-Length", "POST /data.json HTTP/1.1\r\n" + kHost +
    "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 400, "two different Content-Length"},
  {"Transfer-Encoding and Content-Length", "POST /data.json HTTP/1.1\r\n" + kHost +
    "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400,
    "both Transfer-Encoding and Content-Length"},
  {"chunked GET", "GET /data.json HTTP/1.1\r\n" + kHost +
    "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 400, "with a body"},
  {"GET with a body", "GET /data.json HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\n\r\nhello",
    400, "with a body"},
  {"HEAD with a body", "HEAD /data.json HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\n\r\nhello",
    400, ""},  // the answer to HEAD has no body to say why
  {"raw space in the path", "GET /data json HTTP/1.1\r\n" + kHost + "\r\n", 400, "space"},
  {"raw space in the query", "GET /decoded.jpg?id=1 2 HTTP/1.1\r\n" + kHost + "\r\n", 400,
    "space"},
  {"control character in the path", "GET /data.json\x01 HTTP/1.1\r\n" + kHost + "\r\n", 400,
    "control character"},
  {"%00 in the path", "GET /data.json%00 HTTP/1.1\r\n" + kHost + "\r\n", 400, "%00"},
  {"%00 in the query", "GET /decoded.jpg?id=1%00 HTTP/1.1\r\n" + kHost + "\r\n", 400, "%00"},
  {"too many query arguments", "GET /decoded.jpg" + QueryOf(9) + " HTTP/1.1\r\n" + kHost +
    "\r\n", 400, "more than 8 query arguments"},
  // libmicrohttpd runs out of the connection's memory splitting these and closes the
  // connection before the server sees the request.
  {"far too many query arguments", "GET /decoded.jpg" + QueryOf(300) + " HTTP/1.1\r\n" + kHost +
    "\r\n", 0, ""},
};

// Hostile requests get a 4xx or a closed connection; the monitor keeps measuring, keeps
// serving, and its memory stays flat through a thousand quick connections.
TEST(Dashboard, HostileRequests) {
  ScratchDir dir;
  const int port = FreePort();
  const std::string topic = "/hostile";
  Program monitor(MONITOR, {"--ros-args", "-p", "topic:=" + topic, "-p",
      "image:=" + (dir / "m.png"), "-p", "http_port:=" + std::to_string(port)});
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
      EXPECT_TRUE(response.empty() || (status >= 400 && status < 500))
        << response.substr(0, 200);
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
    })) << data;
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
          const std::string request = i % 3 == 0 ? "" : i % 3 == 1 ? "GET /data.js" :
            "GET /history.json HTTP/1.1\r\n" + kHost + "\r\n";
          send(fd, request.data(), request.size(), MSG_NOSIGNAL);
          close(fd);
        }
      }
      int status = 0;
      for (int attempt = 0; attempt < 15 && status != 200; ++attempt) {
        status = StatusOf(Get(port, "/data.json"));
      }
      std::printf("a wave of 1000 connections, until the server answered again: %.2f s\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      return status;
    };
  ASSERT_EQ(wave(), 200) << "the server does not answer after a wave of connections";
  const long rss_after_first = test::ResidentKb(monitor.pid());  // NOLINT(runtime/int)
  ASSERT_EQ(wave(), 200);
  ASSERT_EQ(wave(), 200);
  const long rss_after_third = test::ResidentKb(monitor.pid());  // NOLINT(runtime/int)
  std::printf("monitor RSS: %ld kB after the first wave of 1000 connections, %ld kB after the "
    "third\n", rss_after_first, rss_after_third);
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

// Start-up errors of the dashboard's parameters end the monitor with one FATAL line.
TEST(Dashboard, BadSettings) {
  const int busy_port = FreePort();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = Loopback(busy_port);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  const struct {const char * name; std::vector<std::string> params; const char * text;} cases[] = {
    {"port in use", {"http_port:=" + std::to_string(busy_port)}, "Address already in use"},
    {"port out of range", {"http_port:=70000"}, "parameter 'http_port': 70000"},
    {"address not an address", {"http_address:=localhost", "http_port:=8099"},
      "address 'localhost' is not an IPv4 or IPv6 address"},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--ros-args"};
    for (const auto & p : c.params) {
      args.insert(args.end(), {"-p", p});
    }
    Program monitor(MONITOR, args);
    const auto status = monitor.Wait();
    EXPECT_TRUE(status.exited && status.code == 1) << status.Describe();
    const std::string err = monitor.Stderr() + monitor.Stdout();
    EXPECT_NE(err.find(c.text), std::string::npos) << monitor.Transcript();
    size_t fatal = 0;
    for (size_t at = err.find("[FATAL]"); at != std::string::npos; at = err.find("[FATAL]", at + 1)) {
      ++fatal;
    }
    EXPECT_EQ(fatal, 1u) << monitor.Transcript();
  }
  close(fd);
}

// A dashboard server in the test process, over a state without pictures.
struct LocalServer
{
  DashboardState state{10, 8.0, 640};
  int port = FreePort();
  DashboardServer server{"127.0.0.1", port, state};
};

const std::string kHostLine = "Host: 127.0.0.1\r\n";

// A request with a Host header, `more` headers and no body.
std::string Request(
  const std::string & method, const std::string & path, const std::string & more = "")
{
  return method + " " + path + " HTTP/1.1\r\n" + kHostLine + more + "\r\n";
}

// HTTP/1.1 connections serve request after request, pipelined requests are answered in order,
// and a refused request ends its connection (what follows it on the connection is not read).
TEST(DashboardServer, KeepAliveAndPipelining) {
  LocalServer local;
  {
    SCOPED_TRACE("two requests, one after the other");
    Client client(local.port);
    ASSERT_TRUE(client.Send(Request("GET", "/data.json")));
    const std::string first = client.Next();
    EXPECT_EQ(StatusOf(first), 200) << first;
    EXPECT_EQ(HeaderOf(first, "Connection"), "") << first;
    ASSERT_TRUE(client.Send(Request("GET", "/history.json")));
    const std::string second = client.Next();
    EXPECT_EQ(StatusOf(second), 200) << second;
    EXPECT_EQ(BodyOf(second).rfind("{\"columns\":", 0), 0u) << second;
  }
  {
    SCOPED_TRACE("pipelined");
    Client client(local.port);
    ASSERT_TRUE(client.Send(Request("GET", "/data.json") + Request("HEAD", "/history.json") +
      Request("GET", "/nowhere") + Request("GET", "/history.json", "Connection: close\r\n")));
    const std::string data = client.Next();
    const std::string head = client.Next(true);
    const std::string missing = client.Next();
    const std::string history = client.Next();
    EXPECT_EQ(StatusOf(data), 200) << data;
    EXPECT_EQ(BodyOf(data).rfind("{\"status\":", 0), 0u) << data;
    EXPECT_EQ(StatusOf(head), 200) << head;
    EXPECT_EQ(HeaderOf(head, "Content-Type"), "application/json") << head;
    EXPECT_EQ(StatusOf(missing), 404) << missing;
    EXPECT_EQ(StatusOf(history), 200) << history;
    EXPECT_EQ(BodyOf(history).rfind("{\"columns\":", 0), 0u) << history;
    EXPECT_EQ(HeaderOf(history, "Connection"), "close") << history;
    EXPECT_TRUE(client.SecondsToClose(std::chrono::seconds(2))) << "open after Connection: close";
  }
  {
    SCOPED_TRACE("a refused request");
    Client client(local.port);
    ASSERT_TRUE(client.Send(Request("GET", "/data.json%00") + Request("GET", "/data.json")));
    const std::string refused = client.Next();
    EXPECT_EQ(StatusOf(refused), 400) << refused;
    EXPECT_EQ(HeaderOf(refused, "Connection"), "close") << refused;
    EXPECT_EQ(client.Next(), "") << "a request after a refused one was answered";
  }
}

// A head that trickles in a line every half second is cut off at its deadline, on a new
// connection and on one kept open after a response. Each line restarts libmicrohttpd's idle
// timeout, so without the deadline such a connection would stay open for good.
TEST(DashboardServer, HeadDeadline) {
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
TEST(DashboardServer, SlowClients) {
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
}  // namespace kestrova_h264_tools

int main(int argc, char ** argv)
{
  return kestrova_h264_testing::ProcessTestMain(argc, argv);
}
