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

// Receiver reports and keyframes on request, through the real programs: what a decoder
// reports when frames go missing, and how soon a decoder that joins late or was stopped is back
// when the encoder's periodic keyframes are ten seconds apart.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "decoder_run.hpp"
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
constexpr char kDecoded[] = "/image_raw_new";
// Periodic keyframes this far apart make any early recovery the work of a request.
constexpr int kRareKeyframes = 300;

// The lossless profile with a keyframe every kRareKeyframes frames: with raw_data in every
// message, the decoder checks each picture it publishes.
EtcConfig RareKeyframeProfile()
{
  std::ifstream in(std::string(KESTROVA_PROFILE_DIR) + "/gst-lossless.yaml");
  std::stringstream text;
  text << in.rdbuf();
  std::string yaml = text.str();
  const std::string every = "key-int-max=" + std::to_string(kRareKeyframes) + " ";
  for (std::size_t at = yaml.find("key-int-max=30 "); at != std::string::npos;
       at = yaml.find("key-int-max=30 ", at + every.size())) {
    yaml.replace(at, 15, every);
  }
  return EtcConfig::Text(yaml);
}

// Images at 30 a second on kRaw, stamped with their number in seconds.
class Camera
{
public:
  explicit Camera(Peer & peer)
  : thread_([this, &peer] {
      while (!stop_) {
        peer.Publish(kRaw, MakeImage("rgb8", 320, 240, 3, ++count_));
        std::this_thread::sleep_for(milliseconds(33));
      }
    })
  {
  }
  ~Camera()
  {
    stop_ = true;
    thread_.join();
  }
  int count() const { return count_; }
  // Waits until `n` more images have gone out.
  void Skip(int n) const
  {
    const int until = count_ + n;
    WaitUntil([&] { return count_ >= until; }, std::chrono::seconds(30));
  }

private:
  std::atomic<int> count_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The number of the first decoded image stamped after image `after`; 0 when none.
int FirstDecodedAfter(Peer & peer, int after)
{
  for (const Image & image : peer.Received<Image>(kDecoded)) {
    if (image.header.stamp.sec > after) {
      return image.header.stamp.sec;
    }
  }
  return 0;
}

// A decoder's reports: the interval after a gap counts the missing frames and asks for a
// keyframe at once; a keyframe ends the asking; totals add up.
TEST(DecoderFeedbackReports, CountMissingFramesAndAskForAKeyframe)
{
  const std::vector<Frame> stream = EncodeStream(Format::RGB, 64, 48, 40);
  ASSERT_EQ(stream.size(), 40u);
  DecoderRun run;
  ASSERT_TRUE(run.ready) << run.program.Transcript();
  const std::string topic = std::string(kDecoderInput) + "/feedback";
  run.peer.Listen<DecoderFeedback>(topic, rclcpp::QoS(10).best_effort());
  ASSERT_TRUE(run.peer.WaitForPublisher(topic)) << run.program.Transcript();
  ASSERT_TRUE(run.peer.WaitForMessages(topic, 1)) << run.program.Transcript();
  // The probes that found the decoder ready count as received messages (without bytes).
  const std::uint64_t probes = run.peer.Received<DecoderFeedback>(topic).back().frames_received;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(run.Send(Message("h264_rgb", stream[i].h264, 100 + i), kFrameWait));
  }
  const std::size_t before_gap = run.peer.Count(topic);
  // Frames 10, 11 and 12 never arrive.
  EXPECT_FALSE(run.Send(Message("h264_rgb", stream[13].h264, 113), kNoFrameWait));
  ASSERT_TRUE(WaitUntil(
    [&] {
      for (const auto & report : run.peer.Received<DecoderFeedback>(topic)) {
        if (report.keyframe_request) {
          return true;
        }
      }
      return false;
    },
    std::chrono::seconds(5)))
    << run.program.Transcript();
  const std::vector<DecoderFeedback> reports = run.peer.Received<DecoderFeedback>(topic);
  std::uint64_t missing = 0;
  for (std::size_t i = before_gap; i < reports.size(); ++i) {
    missing = std::max(missing, reports[i].frames_missing);
  }
  EXPECT_EQ(missing, 3u);
  const DecoderFeedback & asking = reports.back();
  EXPECT_TRUE(asking.keyframe_request);
  EXPECT_EQ(asking.newest_stamp.sec, 113);
  EXPECT_NE(asking.decoder_id.find("h264decoder_cam_h264"), std::string::npos);

  // The keyframe at 30 mends the stream: the next reports no longer ask.
  ASSERT_TRUE(run.Send(Message("h264_rgb", stream[30].h264, 130), kFrameWait));
  const std::size_t after_keyframe = run.peer.Count(topic);
  ASSERT_TRUE(run.peer.WaitForMessages(topic, after_keyframe + 2));
  const std::vector<DecoderFeedback> later = run.peer.Received<DecoderFeedback>(topic);
  EXPECT_FALSE(later.back().keyframe_request);
  EXPECT_EQ(later.back().frames_received, probes + 12);
  EXPECT_GT(later.back().sequence, asking.sequence);
  std::uint64_t bytes = 0;
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 30}) {
    bytes += stream[i].h264.size();
  }
  EXPECT_EQ(later.back().bytes_received, bytes);
}

// The encoder's and decoder's run of one test, with periodic keyframes kRareKeyframes apart.
struct Chain
{
  Chain()
  : encoder(ENCODE_ALL_APP, {"--ros-args", "-p", "original_frame:=true"}, RareKeyframeProfile())
  {
    peer.Listen<Image>(kDecoded);
    peer.Listen<EncoderStatus>(std::string(kH264) + "/status");
  }
  void StartDecoder()
  {
    decoder = std::make_unique<Program>(
      DECODE_ALL_APP, std::vector<std::string>{"--ros-args", "-p", "topic_name:=/image_raw/h264"},
      RareKeyframeProfile());
  }
  std::string Transcript() const
  {
    return encoder.Transcript() + (decoder ? decoder->Transcript() : std::string());
  }
  Peer peer;
  Program encoder;
  std::unique_ptr<Program> decoder;
};

// A decoder that joins between keyframes asks for one and publishes within a few images, not at
// the next periodic keyframe (ten seconds away).
TEST(KeyframeOnRequest, LateDecoderPublishesWithinAFewImages)
{
  Chain chain;
  Camera camera(chain.peer);
  ASSERT_TRUE(chain.encoder.WaitForText(Stream::kStdout, "appsrc")) << chain.Transcript();
  camera.Skip(45);
  chain.StartDecoder();
  ASSERT_TRUE(chain.decoder->WaitForText(Stream::kStdout, "appsrc")) << chain.Transcript();
  const int first_message = camera.count();
  ASSERT_TRUE(chain.peer.WaitForMessages(kDecoded, 1)) << chain.Transcript();
  const int first_image = FirstDecodedAfter(chain.peer, 0);
  std::printf(
    "[ late start ] first image %d, %d images after the decoder's first message\n", first_image,
    first_image - first_message);
  EXPECT_LT(first_image, kRareKeyframes);
  // Typically 2 or 3 images; a second's worth leaves room for a loaded machine and is still a
  // tenth of the way to the next periodic keyframe.
  EXPECT_LE(first_image - first_message, kKeyframeInterval) << chain.Transcript();
  // The encoder counts the keyframe it forced in its next status (once a second).
  EXPECT_TRUE(WaitUntil(
    [&] {
      const auto statuses = chain.peer.Received<EncoderStatus>(std::string(kH264) + "/status");
      return !statuses.empty() && statuses.back().keyframes_requested >= 1;
    },
    std::chrono::seconds(5)))
    << chain.Transcript();
}

// A decoder stopped for half a second loses messages from its queue of 10; once it runs again
// it asks for a keyframe and is back within a few images. Every image it publishes in between is
// one it could decode correctly (none under a wrong header: stamps only grow).
TEST(KeyframeOnRequest, StoppedDecoderIsBackWithinAFewImages)
{
  Chain chain;
  Camera camera(chain.peer);
  chain.StartDecoder();
  ASSERT_TRUE(chain.peer.WaitForMessages(kDecoded, 30)) << chain.Transcript();
  for (int round = 0; round < 3; ++round) {
    chain.decoder->Signal(SIGSTOP);
    std::this_thread::sleep_for(milliseconds(500));
    const int resumed = camera.count();
    chain.decoder->Signal(SIGCONT);
    camera.Skip(30);
    const int first = FirstDecodedAfter(chain.peer, resumed);
    std::printf(
      "[ stopped ] round %d: resumed at image %d, first new image %d\n", round, resumed, first);
    EXPECT_GT(first, 0) << chain.Transcript();
    EXPECT_LE(first - resumed, kKeyframeInterval) << chain.Transcript();
  }
  const std::vector<Image> images = chain.peer.Received<Image>(kDecoded);
  for (std::size_t i = 1; i < images.size(); ++i) {
    ASSERT_GT(images[i].header.stamp.sec, images[i - 1].header.stamp.sec);
  }
  EXPECT_EQ(chain.decoder->Stderr().find(kNotEqual), std::string::npos) << chain.Transcript();
  EXPECT_GE(CountOf(chain.decoder->Stderr(), kRgbEqual), images.size());
}

}  // namespace
}  // namespace test
}  // namespace kestrova_h264

int main(int argc, char ** argv)
{
  return kestrova_h264::test::ProcessTestMain(argc, argv);
}
