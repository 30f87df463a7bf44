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

// The encoder's bitrate following the decoders' reports, through the real program: a report of
// congestion brings the bitrate down and the encoded frames with it, a free link lets it grow
// again, a profile that ignores bitrates gives one warning, and hostile reports keep the bitrate
// within its bounds and keyframes rate-limited.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "kestrova_h264/h264_scan.hpp"
#include "kestrova_h264_msgs/msg/decoder_feedback.hpp"
#include "kestrova_h264_msgs/msg/encoder_status.hpp"
#include "program_support.hpp"

namespace kestrova_h264
{
namespace test
{
namespace
{

using kestrova_h264_msgs::msg::DecoderFeedback;
using kestrova_h264_msgs::msg::EncoderStatus;

constexpr char kRaw[] = "/image_raw";
constexpr char kH264[] = "/image_raw/h264";
constexpr char kStatus[] = "/image_raw/h264/status";
constexpr char kFeedback[] = "/image_raw/h264/feedback";

// An encoder, 30 images a second of 640x480 rgb8 into it, and what it publishes.
class Stream30
{
public:
  explicit Stream30(const std::vector<std::string> & params, const char * profile)
  : encoder(ENCODE_ALL_APP, RosArgs(params), Profile(profile))
  {
    peer.Listen<DualCompressedImage>(kH264);
    peer.Listen<EncoderStatus>(kStatus);
    camera_ = std::thread([this] {
      while (!stop_) {
        peer.Publish(kRaw, MakeImage("rgb8", 640, 480, 3, ++images));
        std::this_thread::sleep_for(milliseconds(33));
      }
    });
  }
  ~Stream30()
  {
    stop_ = true;
    camera_.join();
  }
  // Encoded bits a second over the messages stamped in (from, to].
  double Bitrate(int from, int to)
  {
    double bytes = 0;
    for (const auto & m : peer.Received<DualCompressedImage>(kH264)) {
      if (m.header.stamp.sec > from && m.header.stamp.sec <= to) {
        bytes += m.data.size();
      }
    }
    return 8.0 * bytes / ((to - from) / 30.0);
  }
  // The newest status, or a default one when none came.
  EncoderStatus Status()
  {
    const auto statuses = peer.Received<EncoderStatus>(kStatus);
    return statuses.empty() ? EncoderStatus() : statuses.back();
  }
  // Sends one report per 100 ms for `seconds`, made by `make` from the report's number.
  template <typename Make>
  void Report(double seconds, Make make)
  {
    const int count = static_cast<int>(seconds * 10);
    for (int i = 0; i < count; ++i) {
      DecoderFeedback report = make(i);
      report.decoder_id = "test decoder";
      report.sequence = sequence_++;
      peer.Publish(kFeedback, report);
      std::this_thread::sleep_for(milliseconds(100));
    }
  }

  Peer peer;
  Program encoder;
  std::atomic<int> images{0};

private:
  std::atomic<bool> stop_{false};
  std::thread camera_;
  std::uint64_t sequence_ = 0;
};

DecoderFeedback Link(double rate_bps, double queuing_ms, double gradient)
{
  DecoderFeedback report;
  report.interval = 0.1;
  report.interval_frames = 3;
  report.interval_bytes = static_cast<std::uint64_t>(rate_bps * 0.1 / 8);
  report.receive_rate = rate_bps;
  report.queuing_delay = queuing_ms;
  report.delay_gradient = gradient;
  return report;
}

// A decoder reports a queue growing at 800 kbit/s: the target falls below that within a
// report or two, and the frames follow it; once the link is free again, the target grows.
TEST(AdaptiveBitrate, FollowsReportedCongestionAndRecovers)
{
  Stream30 run(
    {"adaptive_bitrate:=true", "min_bitrate:=100", "max_bitrate:=8000"}, "gst-adaptive.yaml");
  ASSERT_TRUE(WaitUntil([&] { return run.Status().adaptive; }, std::chrono::seconds(20)))
    << run.encoder.Transcript();
  EXPECT_NEAR(run.Status().target_bitrate, 4000.0, 1.0);
  ASSERT_TRUE(run.peer.WaitForSubscribers<DecoderFeedback>(kFeedback));
  const int congested_from = run.images;
  run.Report(1.0, [](int i) { return Link(800e3, 60.0 + 20 * i, 200); });
  const double cut = run.Status().target_bitrate;
  EXPECT_LT(cut, 0.85 * 800.0) << run.encoder.Transcript();
  EXPECT_GE(cut, 100.0);
  EXPECT_GT(run.Status().link_estimate, 600.0);
  EXPECT_LT(run.Status().link_estimate, 1000.0);
  // A small queue holds the target: the frames sent meanwhile, at 30 images a second, follow it.
  const int cut_at = run.images;
  run.Report(1.5, [&](int) { return Link(cut * 1000.0, 30, 0); });
  const double held = run.Status().target_bitrate;
  const double sent = run.Bitrate(cut_at + 5, run.images - 5);
  std::printf(
    "[ congestion ] target %.0f kbit/s, then %.0f kbit/s; frames sent meanwhile %.0f kbit/s "
    "(before: %.0f kbit/s)\n",
    cut, held, sent / 1000, run.Bitrate(std::max(0, congested_from - 30), congested_from) / 1000);
  EXPECT_LT(sent, 1.5 * held * 1000.0);
  // A free link: the target grows again, carefully (12 % a second) near the rate at which the
  // queue built up.
  run.Report(3.0, [&](int) { return Link(run.Status().target_bitrate * 1000.0, 0, 0); });
  EXPECT_GT(run.Status().target_bitrate, 1.15 * held) << run.encoder.Transcript();
  run.encoder.Signal(SIGINT);
  EXPECT_EQ(run.encoder.Wait().code, 0);
}

// The default profile keeps a constant quality: adaptation is off with one WARN naming why,
// and the stream goes on.
TEST(AdaptiveBitrate, ProfileThatIgnoresBitratesWarnsOnce)
{
  Stream30 run({"adaptive_bitrate:=true"}, "gst.yaml");
  ASSERT_TRUE(run.peer.WaitForMessages(kH264, 30)) << run.encoder.Transcript();
  run.Report(0.5, [](int i) { return Link(400e3, 60.0 + 60 * i, 600); });
  ASSERT_TRUE(run.peer.WaitForMessages(kStatus, 1));
  EXPECT_FALSE(run.Status().adaptive);
  EXPECT_EQ(run.Status().target_bitrate, 0.0);
  EXPECT_EQ(CountOf(run.encoder.Stderr(), "bitrate cannot follow the link"), 1u)
    << run.encoder.Transcript();
  EXPECT_NE(run.encoder.Stderr().find("x264enc pass=qual"), std::string::npos);
}

// A flood of nonsense and of keyframe requests: the encoder keeps encoding every image, the
// target stays within [min, max], keyframes come at most five a second, and the warnings about
// the reports at most one per 2 s.
TEST(AdaptiveBitrate, HostileReportsKeepBoundsAndKeyframeRate)
{
  Stream30 run(
    {"adaptive_bitrate:=true", "min_bitrate:=300", "max_bitrate:=2000"}, "gst-adaptive.yaml");
  ASSERT_TRUE(WaitUntil([&] { return run.Status().adaptive; }, std::chrono::seconds(20)))
    << run.encoder.Transcript();
  ASSERT_TRUE(run.peer.WaitForSubscribers<DecoderFeedback>(kFeedback));
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const int from = run.images;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::uint64_t sent = 0;
  while (std::chrono::steady_clock::now() < until) {
    DecoderFeedback report = Link(1e11, 0, 0);
    switch (sent % 6) {
      case 0:
        report.interval = kNaN;
        break;
      case 1:
        report.queuing_delay = -5;
        break;
      case 2:
        report.interval_bytes = std::numeric_limits<std::uint64_t>::max();
        break;
      case 3:
        report.queuing_delay = 600'000;
        report.delay_gradient = 1e6;
        break;
      case 4:
        report.delay_gradient = std::numeric_limits<double>::infinity();
        break;
      default:
        break;
    }
    report.decoder_id = "forger " + std::to_string(sent % 1000);
    report.keyframe_request = true;
    report.newest_stamp.sec = std::numeric_limits<std::int32_t>::max();
    run.peer.Publish(kFeedback, report);
    ++sent;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const int to = run.images;
  ASSERT_TRUE(run.peer.WaitForMessages(kH264, run.peer.Count(kH264) + 5));
  int keyframes = 0;
  int encoded = 0;
  for (const auto & m : run.peer.Received<DualCompressedImage>(kH264)) {
    if (m.header.stamp.sec > from && m.header.stamp.sec <= to) {
      ++encoded;
      keyframes += HasKeyFrame(m.data.data(), m.data.size()) ? 1 : 0;
    }
  }
  for (const auto & status : run.peer.Received<EncoderStatus>(kStatus)) {
    EXPECT_GE(status.target_bitrate, 300.0);
    EXPECT_LE(status.target_bitrate, 2000.0);
  }
  std::printf(
    "[ flood ] %llu reports in 3 s: %d of %d images encoded, %d keyframes\n",
    static_cast<unsigned long long>(sent), encoded, to - from, keyframes);  // NOLINT
  EXPECT_GE(encoded, (to - from) * 9 / 10) << run.encoder.Transcript();
  // At most one forced keyframe per 200 ms, plus the periodic one a second.
  EXPECT_LE(keyframes, 3 * 5 + 3 + 1);
  EXPECT_LE(CountOf(run.encoder.Stderr(), "implausible figures"), 3u);
  run.encoder.Signal(SIGINT);
  EXPECT_EQ(run.encoder.Wait().code, 0) << run.encoder.Transcript();
}

}  // namespace
}  // namespace test
}  // namespace kestrova_h264

int main(int argc, char ** argv)
{
  return kestrova_h264::test::ProcessTestMain(argc, argv);
}
