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
// and the data endpoint.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dashboard_screenshot.hpp"
#include "dashboard_test_support.hpp"
#include "kestrova_h264_testing/process.hpp"
#include "kestrova_h264_testing/test_main.hpp"
#include "png_writer.hpp"

namespace kestrova_h264_tools::dashboard_test
{
namespace
{

namespace test = kestrova_h264_testing;

using test::EtcConfig;
using test::Program;
using test::ScratchDir;

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 1000;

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

// Runs headless Chromium on the page once: `mode` is "--dump-dom" or "--screenshot=<file>".
// Returns its standard output. The page must run within its Content-Security-Policy: Chromium
// logs every violation to its standard error.
std::string Chromium(const std::string & url, const std::string & mode)
{
  ScratchDir profile;
  Program browser(
    "/usr/bin/chromium",
    {"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
     "--user-data-dir=" + profile.path(),
     "--window-size=" + std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight),
     "--virtual-time-budget=5000", "--enable-logging=stderr", "--v=0", mode, url});
  const auto status = browser.Wait(std::chrono::seconds(90));
  EXPECT_TRUE(status.exited && status.code == 0) << status.Describe() << browser.Transcript();
  EXPECT_EQ(browser.Stderr().find("Content Security Policy"), std::string::npos)
    << browser.Stderr();
  return browser.Stdout();
}

// The numbers of a status line, in the order the line prints them.
struct LineFigures
{
  double in_rate, h264_rate, mbits, out_rate, p50, p99;
  std::string psnr;
  uint64_t decoded, lost, in_flight;
  double target, link;  // Mbit/s; -1 when the line shows none
};

bool ParseStatusLine(const std::string & line, LineFigures * f)
{
  static const std::regex pattern(
    R"(^monitor: in ([0-9.]+)/s  h264 ([0-9.]+)/s ([0-9.]+) Mbit/s ratio \S+)"
    R"((?: \((?:target ([0-9.]+), )?link ([0-9.]+) Mbit/s\))?  out ([0-9.]+)/s  )"
    R"(latency p50 ([0-9.]+) ms p99 ([0-9.]+) ms  PSNR (.+)  decoded (\d+)  lost (\d+)  )"
    R"(in flight (\d+)$)");
  std::smatch m;
  if (!std::regex_match(line, m, pattern)) {
    return false;
  }
  *f = LineFigures{
    std::stod(m[1]),
    std::stod(m[2]),
    std::stod(m[3]),
    std::stod(m[6]),
    std::stod(m[7]),
    std::stod(m[8]),
    m[9],
    std::stoull(m[10]),
    std::stoull(m[11]),
    std::stoull(m[12]),
    m[4].matched ? std::stod(m[4]) : -1.0,
    m[5].matched ? std::stod(m[5]) : -1.0};
  return true;
}

struct StreamCase
{
  const char * id;  // test name suffix
  const char * name;
  const char * profile;             // shipped profile in share/kestrova_h264/config
  std::vector<std::string> source;  // camera_source parameters
  bool depth;
  const char * screenshot;  // file name under the test's binary directory
};

const StreamCase kStreams[] = {
  {"colour",
   "colour test pattern",
   "gst.yaml",
   {"-p", "width:=640", "-p", "height:=360", "-p", "rate:=15.0"},
   false,
   "dashboard.png"},
  {"depth",
   "depth, lossless",
   "gst-lossless.yaml",
   {"-p", "encoding:=mono16", "-p", "width:=640", "-p", "height:=480", "-p", "rate:=15.0"},
   true,
   "dashboard-depth.png"},
};

// One stream of `make run` for a StreamCase, with the monitor's dashboard on a port of its own,
// and the steps of looking at it.
class DashboardBrowser : public ::testing::TestWithParam<StreamCase>
{
protected:
  // Starts the monitor, the decoder, the encoder and the camera source, and waits until the
  // monitor has decoded 30 frames and has a few seconds of history for the charts.
  void StartStream()
  {
    const StreamCase & c = GetParam();
    const std::string topic = "/dash/image_raw";
    const auto profile =
      EtcConfig::File(test::InstalledPath(std::string("share/kestrova_h264/config/") + c.profile));
    monitor_.emplace(
      MONITOR, std::vector<std::string>{
                 "--ros-args", "-p", "topic:=" + topic, "-p", "image:=" + (dir_ / "m.png"), "-p",
                 "http_port:=" + std::to_string(port_)});
    ASSERT_TRUE(monitor_->WaitForText("dashboard at " + url_)) << monitor_->Transcript();
    decoder_.emplace(
      test::InstalledPath("lib/kestrova_h264/decode_all_app"),
      std::vector<std::string>{"--ros-args", "-p", "topic_name:=" + topic + "/h264"}, profile);
    encoder_.emplace(
      test::InstalledPath("lib/kestrova_h264/encode_all_app"),
      std::vector<std::string>{
        "--ros-args", "-p", "topic_name:=" + topic, "-p", "original_frame:=true"},
      profile);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<std::string> source_args = {"--ros-args", "-p", "topic:=" + topic};
    source_args.insert(source_args.end(), c.source.begin(), c.source.end());
    source_.emplace(CAMERA_SOURCE, source_args);

    ASSERT_TRUE(WaitForDecoded(30, std::chrono::seconds(30)))
      << monitor_->Transcript() << encoder_->Transcript() << decoder_->Transcript();
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }

  // Waits for a status line that counts at least `count` decoded frames. The count grows by a
  // second's frames per line, so a given number need not appear.
  bool WaitForDecoded(int count, std::chrono::seconds timeout)
  {
    const std::regex decoded("decoded ([0-9]+)");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      const std::string out = monitor_->Stdout();
      for (std::sregex_iterator it(out.begin(), out.end(), decoded), end; it != end; ++it) {
        if (std::stoi((*it)[1]) >= count) {
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // The data endpoint carries the status line the monitor printed, number for number.
  void CheckDataIsStatusLine(const std::string & data)
  {
    const std::string line = JsonText(data, "line");
    ASSERT_FALSE(line.empty()) << data;
    EXPECT_TRUE(monitor_->WaitForText(line + "\n", std::chrono::seconds(3))) << line << "\n"
                                                                             << monitor_->Stdout();
    LineFigures printed;
    ASSERT_TRUE(ParseStatusLine(line, &printed)) << line;
    EXPECT_NEAR(JsonNumber(data, "in_rate"), printed.in_rate, 0.051);
    EXPECT_NEAR(JsonNumber(data, "h264_rate"), printed.h264_rate, 0.051);
    EXPECT_NEAR(JsonNumber(data, "out_rate"), printed.out_rate, 0.051);
    EXPECT_NEAR(JsonNumber(data, "mbits"), printed.mbits, 0.0051);
    EXPECT_NEAR(JsonNumber(data, "latency_p50_ms"), printed.p50, 0.051);
    EXPECT_NEAR(JsonNumber(data, "latency_p99_ms"), printed.p99, 0.051);
    EXPECT_EQ(JsonText(data, "psnr"), printed.psnr);
    // The encoder reports on its link (the decoder's reports reach it): the line shows the
    // estimate, no target without adaptive_bitrate, and the page has the same.
    EXPECT_LT(printed.target, 0.0) << line;
    if (printed.link >= 0.0) {
      EXPECT_NEAR(JsonNumber(data, "link_mbits"), printed.link, 0.0051);
    }
    EXPECT_EQ(JsonNumber(data, "decoded"), printed.decoded);
    EXPECT_EQ(JsonNumber(data, "lost"), printed.lost);
    EXPECT_EQ(JsonNumber(data, "in_flight"), printed.in_flight);
    // Every camera frame is somewhere.
    EXPECT_EQ(JsonNumber(data, "in"), printed.decoded + printed.lost + printed.in_flight);
    EXPECT_GT(JsonNumber(data, "startup_s"), 0.0) << data;
    if (GetParam().depth) {
      EXPECT_EQ(printed.psnr, "lossless") << line;
    }
  }

  // The DOM after the page's scripts ran: its layout, and figures from one status line. Sets
  // the parts of the picture boxes that pictures of the data's size cover.
  void CheckDom(const std::string & dom, const std::string & data, PictureBoxes * boxes)
  {
    ASSERT_NE(dom.find("data-ready=\"1\""), std::string::npos) << dom;
    const std::string dom_line = ElementText(dom, "line");
    EXPECT_NE(monitor_->Stdout().find(dom_line + "\n"), std::string::npos) << dom_line;
    LineFigures shown;
    ASSERT_TRUE(ParseStatusLine(dom_line, &shown)) << dom_line;
    EXPECT_EQ(ElementText(dom, "f-decoded"), std::to_string(shown.decoded));
    EXPECT_EQ(ElementText(dom, "f-lost"), std::to_string(shown.lost));
    EXPECT_EQ(ElementText(dom, "f-in-flight"), std::to_string(shown.in_flight));
    EXPECT_EQ(ElementText(dom, "f-psnr"), shown.psnr);
    if (GetParam().depth) {
      EXPECT_NE(dom.find("id=\"legend-bar\""), std::string::npos);
      EXPECT_TRUE(std::regex_search(dom, std::regex(R"(<span>\d+ mm</span>)"))) << dom;
    }
    ASSERT_TRUE(LayoutBox(dom, "original", &boxes->original)) << dom;
    ASSERT_TRUE(LayoutBox(dom, "decoded", &boxes->decoded));
    ASSERT_TRUE(LayoutBox(dom, "difference", &boxes->difference));
    // The pictures keep their shape inside their boxes: look at the part they cover.
    const double aspect = JsonNumber(data, "width") / JsonNumber(data, "height");
    for (Box * b : {&boxes->original, &boxes->decoded, &boxes->difference}) {
      *b = Fitted(*b, aspect);
    }
  }

  // A screenshot of the page, kept under the test's binary directory.
  void TakeScreenshot(Screenshot * shot)
  {
    const std::string file = std::string(SCREENSHOT_DIR) + "/" + GetParam().screenshot;
    Chromium(url_, "--screenshot=" + file);
    shot->rgb = ReadPngRgb(file, &shot->width, &shot->height);
    ASSERT_EQ(shot->width, static_cast<uint32_t>(kWindowWidth));
    std::printf("screenshot of the dashboard (%s): %s\n", GetParam().name, file.c_str());
  }

  // The pictures are not blank, the decoded one matches the original, and the difference is
  // black for a lossless stream; the test pattern's bars are in the decoded picture.
  void CheckPictures(const Screenshot & shot, const PictureBoxes & boxes)
  {
    const bool depth = GetParam().depth;
    double mean = 0.0;
    double spread = 0.0;
    for (const Box * b : {&boxes.original, &boxes.decoded}) {
      shot.Stats(*b, &mean, &spread);
      EXPECT_GT(spread, 30.0) << "a blank picture at " << b->x << "," << b->y;
    }
    // The images fill the boxes' width (letterboxed in height), so the two compare directly.
    EXPECT_LT(shot.Difference(boxes.original, boxes.decoded), depth ? 2.0 : 12.0);
    shot.Stats(boxes.difference, &mean, &spread);
    const Box & decoded = boxes.decoded;
    if (depth) {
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
  }

  // Charts: each has points of its series' colour.
  void CheckCharts(const Screenshot & shot, const std::string & dom)
  {
    const struct
    {
      const char * id;
      int r, g, b;
    } series[] = {
      {"chart-latency", 31, 119, 180},
      {"chart-psnr", 44, 160, 44},
      {"chart-bitrate", 148, 103, 189},
      {"chart-frames", 44, 160, 44}};
    for (const auto & s : series) {
      Box chart;
      ASSERT_TRUE(LayoutBox(dom, s.id, &chart)) << s.id;
      if (GetParam().depth && std::string(s.id) == "chart-psnr") {
        continue;  // lossless: PSNR has no finite value to draw
      }
      EXPECT_GT(shot.Count(chart, s.r, s.g, s.b, 30), 40u) << s.id << " has no drawn series";
    }
  }

  // Stops the programs; each ends with status 0, and the summary accounts for every frame:
  // decoded, lost or in flight at exit.
  void StopStreamAndCheckSummary()
  {
    source_->Signal(SIGINT);
    EXPECT_EQ(source_->Wait().code, 0);
    encoder_->Signal(SIGINT);
    decoder_->Signal(SIGINT);
    EXPECT_EQ(encoder_->Wait().code, 0) << encoder_->Transcript();
    EXPECT_EQ(decoder_->Wait().code, 0) << decoder_->Transcript();
    monitor_->Signal(SIGINT);
    ASSERT_EQ(monitor_->Wait().code, 0) << monitor_->Transcript();
    std::smatch m;
    const std::string out = monitor_->Stdout();
    ASSERT_TRUE(std::regex_search(
      out, m,
      std::regex(R"(monitor summary: (\d+) frames in: (\d+) decoded \(\d+ late\), (\d+) lost )"
                 R"(\(\d+ before the first decoded frame\), (\d+) in flight at exit;)")))
      << out;
    EXPECT_EQ(std::stoull(m[1]), std::stoull(m[2]) + std::stoull(m[3]) + std::stoull(m[4]));
    EXPECT_NE(out.find("s to the first decoded frame"), std::string::npos) << out;
  }

  ScratchDir dir_;
  const int port_ = FreePort();
  const std::string url_ = "http://127.0.0.1:" + std::to_string(port_) + "/";
  // In the order of their start: the destructor ends the camera source first.
  std::optional<Program> monitor_;
  std::optional<Program> decoder_;
  std::optional<Program> encoder_;
  std::optional<Program> source_;
};

// The page of a running `make run` stream, opened in a real browser: pictures that are not
// blank and match, charts with drawn points, and figures that are the monitor's status line.
TEST_P(DashboardBrowser, PageInBrowser)
{
  ASSERT_NO_FATAL_FAILURE(StartStream());
  const std::string data = BodyOf(Get(port_, "/data.json"));
  ASSERT_NO_FATAL_FAILURE(CheckDataIsStatusLine(data));
  const std::string dom = Chromium(url_, "--dump-dom");
  PictureBoxes boxes;
  ASSERT_NO_FATAL_FAILURE(CheckDom(dom, data, &boxes));
  Screenshot shot;
  ASSERT_NO_FATAL_FAILURE(TakeScreenshot(&shot));
  ASSERT_NO_FATAL_FAILURE(CheckPictures(shot, boxes));
  ASSERT_NO_FATAL_FAILURE(CheckCharts(shot, dom));
  ASSERT_NO_FATAL_FAILURE(StopStreamAndCheckSummary());
}

INSTANTIATE_TEST_SUITE_P(
  Streams, DashboardBrowser, ::testing::ValuesIn(kStreams),
  [](const ::testing::TestParamInfo<StreamCase> & info) { return std::string(info.param.id); });

}  // namespace
}  // namespace kestrova_h264_tools::dashboard_test

int main(int argc, char ** argv)
{
  return kestrova_h264_testing::ProcessTestMain(argc, argv);
}
