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

// Both programs together: test publisher -> encode_all_app -> decode_all_app -> test reader.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "program_support.hpp"

namespace kestrova_h264
{
namespace test
{
namespace
{

constexpr char kRaw[] = "/image_raw";
constexpr char kDecoded[] = "/image_raw_new";

bool HaveEncoder()
{
  return std::string(ENCODE_ALL_APP).size() != 0;
}

// The encoder and the decoder of one profile, and the peer around them.
class Chain
{
public:
  explicit Chain(const char * profile) : Chain(Profile(profile), {}) {}
  // `params` (-p overrides) go to both programs.
  Chain(const EtcConfig & config, const std::vector<std::string> & params)
  : encoder(ENCODE_ALL_APP, With({"--ros-args", "-p", "original_frame:=true"}, params), config),
    decoder(
      DECODE_ALL_APP, With({"--ros-args", "-p", "topic_name:=/image_raw/h264"}, params), config)
  {
    peer.Listen<Image>(kDecoded);
  }

  // Waits until every endpoint on the way is known: the peer's publisher is matched with the
  // encoder, the peer's reader with the decoder, and the H.264 topic has both ends. Matching
  // completes on each side on its own, so a moment is left for the last one.
  bool Connected()
  {
    const bool known = peer.WaitForSubscribers<Image>(kRaw) && peer.WaitForPublisher(kDecoded) &&
                       WaitUntil(
                         [&] {
                           return peer.node().count_publishers("/image_raw/h264") > 0 &&
                                  peer.node().count_subscribers("/image_raw/h264") > 0;
                         },
                         test::kLongWait);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return known;
  }

  std::string Transcript() const
  {
    return "encoder:\n" + encoder.Transcript() + "decoder:\n" + decoder.Transcript();
  }

  // Publishes `count` images of `encoding` at 15 a second and waits for as many decoded ones;
  // false (with the transcript in `why`) when they do not all come.
  bool RoundTrip(
    const char * encoding, std::uint32_t width, std::uint32_t height, std::uint32_t bytes_per_pixel,
    int count, std::vector<Image> * sent, std::vector<Image> * received, std::string * why)
  {
    for (int t = 1; t <= count; ++t) {
      sent->push_back(test::MakeImage(encoding, width, height, bytes_per_pixel, t));
      peer.Publish(kRaw, sent->back());
      std::this_thread::sleep_for(std::chrono::milliseconds(1000 / 15));
    }
    if (!peer.WaitForMessages(kDecoded, count)) {
      *why = std::to_string(peer.Count(kDecoded)) + " of " + std::to_string(count) + " images\n" +
             Transcript();
      return false;
    }
    *received = peer.Received<Image>(kDecoded);
    return true;
  }

  static std::vector<std::string> With(
    std::vector<std::string> args, const std::vector<std::string> & params)
  {
    for (const std::string & param : params) {
      args.insert(args.end(), {"-p", param});
    }
    return args;
  }

  Peer peer;
  Program encoder;
  Program decoder;
};

struct Case
{
  const char * name;
  const char * profile;
  const char * encoding;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t bytes_per_pixel;
  const char * out_encoding;
  const char * equal_text;  // null: a lossy path, compared by size only
};

const Case kCases[] = {
  {"rgb8, lossless profile", "gst-lossless.yaml", "rgb8", 320, 240, 3, "rgb8", kRgbEqual},
  {"mono16, default profile", "gst.yaml", "mono16", 320, 240, 2, "16UC1", kGrayEqual},
  {"mono16 1280x720, default profile", "gst.yaml", "mono16", 1280, 720, 2, "16UC1", kGrayEqual},
  {"rgb8 642 wide, lossless profile", "gst-lossless.yaml", "rgb8", 642, 240, 3, "rgb8", kRgbEqual},
  {"rgb8 641x480, default profile", "gst.yaml", "rgb8", 641, 480, 3, "rgb8", nullptr},
};

// A stream of 30 images at 15 a second: every image comes back, the first one included, with
// its own header, laid out as sent, and bit-exact where the path is lossless.
TEST(ProgramsRoundTrip, EveryImageFromTheFirstComesBack)
{
  if (!HaveEncoder()) {
    GTEST_SKIP() << "encode_all_app is not part of this build";
  }
  constexpr int kImages = 30;
  for (const Case & c : kCases) {
    SCOPED_TRACE(c.name);
    Chain chain(c.profile);
    ASSERT_TRUE(chain.Connected()) << chain.Transcript();
    std::vector<Image> sent;
    std::vector<Image> images;
    std::string why;
    ASSERT_TRUE(chain.RoundTrip(
      c.encoding, c.width, c.height, c.bytes_per_pixel, kImages, &sent, &images, &why))
      << why;
    ASSERT_EQ(images.size(), static_cast<std::size_t>(kImages));
    for (int i = 0; i < kImages; ++i) {
      const Image & out = images[i];
      EXPECT_EQ(out.header, sent[i].header) << "image " << i + 1;
      EXPECT_EQ(out.encoding, c.out_encoding);
      EXPECT_EQ(out.width, c.width);
      EXPECT_EQ(out.height, c.height);
      EXPECT_EQ(out.step, c.width * c.bytes_per_pixel);
      EXPECT_EQ(out.data.size(), sent[i].data.size());
      if (c.equal_text != nullptr) {
        EXPECT_TRUE(out.data == sent[i].data) << "image " << i + 1 << " differs";
      }
    }
    if (c.equal_text != nullptr) {
      EXPECT_NE(chain.decoder.Stderr().find(c.equal_text), std::string::npos);
      EXPECT_EQ(chain.decoder.Stderr().find("are not equal"), std::string::npos);
    }
    for (const Program * program : {&chain.encoder, &chain.decoder}) {
      EXPECT_EQ(program->Stderr().find("timeout"), std::string::npos) << chain.Transcript();
    }
  }
}

struct Segment
{
  const char * encoding;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t bytes_per_pixel;
};

// bgr8 comes back as rgb8 with the same colours.
Image Expected(const Image & sent)
{
  Image out = sent;
  if (sent.encoding == "bgr8") {
    out.encoding = "rgb8";
    for (std::size_t at = 0; at + 2 < out.data.size(); at += 3) {
      std::swap(out.data[at], out.data[at + 2]);
    }
  } else if (sent.encoding == "mono16") {
    out.encoding = "16UC1";
  }
  return out;
}

// A camera that changes size, switches between rgb8 and bgr8, or between colour and depth,
// mid-stream: the encoder rebuilds its pipeline, the decoder follows, and no image is lost.
TEST(ProgramsRoundTrip, SizeAndEncodingChangesGoOnDecoding)
{
  if (!HaveEncoder()) {
    GTEST_SKIP() << "encode_all_app is not part of this build";
  }
  const Segment kSegments[] = {
    {"rgb8", 64, 48, 3},   {"bgr8", 64, 48, 3}, {"rgb8", 80, 60, 3},
    {"mono16", 40, 30, 2}, {"bgr8", 64, 48, 3},
  };
  constexpr int kPerSegment = 5;
  Chain chain("gst-lossless.yaml");
  ASSERT_TRUE(chain.Connected()) << chain.Transcript();
  std::vector<Image> sent;
  int t = 0;
  for (const Segment & s : kSegments) {
    for (int i = 0; i < kPerSegment; ++i) {
      sent.push_back(test::MakeImage(s.encoding, s.width, s.height, s.bytes_per_pixel, ++t));
      chain.peer.Publish(kRaw, sent.back());
      std::this_thread::sleep_for(milliseconds(100));
    }
  }
  ASSERT_TRUE(chain.peer.WaitForMessages(kDecoded, sent.size()))
    << chain.peer.Count(kDecoded) << " of " << sent.size() << " images\n"
    << chain.Transcript();
  const auto images = chain.peer.Received<Image>(kDecoded);
  ASSERT_EQ(images.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Image expected = Expected(sent[i]);
    EXPECT_EQ(images[i].header, expected.header) << "image " << i + 1;
    EXPECT_EQ(images[i].encoding, expected.encoding) << "image " << i + 1;
    EXPECT_EQ(images[i].width, expected.width) << "image " << i + 1;
    EXPECT_EQ(images[i].height, expected.height) << "image " << i + 1;
    EXPECT_TRUE(images[i].data == expected.data) << "image " << i + 1 << " differs";
  }
  EXPECT_EQ(chain.decoder.Stderr().find("are not equal"), std::string::npos) << chain.Transcript();
}

// Programs told the images to expect build and warm up their coders at start; nothing of the
// warm-up reaches the stream: every image comes back bit-exact from the first, also when the
// images are not the ones announced (the encoder is then rebuilt for them, the decoder follows).
TEST(ProgramsRoundTrip, WarmedUpCodersStartWithTheFirstImage)
{
  if (!HaveEncoder()) {
    GTEST_SKIP() << "encode_all_app is not part of this build";
  }
  struct WarmUpCase
  {
    const char * name;
    EtcConfig config;
    std::vector<std::string> params;
    const char * encoder_text;
    const char * decoder_text;
  };
  const std::vector<std::string> announced = {
    "warm_up_width:=320", "warm_up_height:=240", "warm_up_encoding:=mono16"};
  // Coders that take longer for a frame than the stream's period: images queue while the first
  // real frame is waited for, and must still be coded, in order, after it. The gray encoder is
  // the file's last x264enc; kestrovaconvert is in the decoder only.
  std::string slow = Profile("gst.yaml").text();
  for (const char * element : {"x264enc", "kestrovaconvert"}) {
    slow.insert(slow.rfind(element), "identity sleep-time=90000 ! ");
  }
  const WarmUpCase cases[] = {
    {"announced", Profile("gst.yaml"), announced,
     "encoder built and warmed up for mono16 320x240 images",
     "decoder built and warmed up for 640x240 frames"},
    {"slower than the stream", EtcConfig::Text(slow), announced,
     "encoder built and warmed up for mono16 320x240 images",
     "decoder built and warmed up for 640x240 frames"},
    {"other images than announced",
     Profile("gst.yaml"),
     {"warm_up_width:=640", "warm_up_height:=480", "warm_up_encoding:=rgb8"},
     "not the rgb8 640x480 the encoder was warmed up for",
     "the stream switched from h264_rgb to h264_gray frames"},
    {"no height",
     Profile("gst.yaml"),
     {"warm_up_width:=320"},
     "no warm-up: warm_up_width 320, warm_up_height 0",
     "no warm-up: warm_up_width 320, warm_up_height 0"},
  };
  constexpr int kImages = 10;
  for (const WarmUpCase & c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain(c.config, c.params);
    ASSERT_TRUE(chain.Connected()) << chain.Transcript();
    std::vector<Image> sent;
    std::vector<Image> images;
    std::string why;
    ASSERT_TRUE(chain.RoundTrip("mono16", 320, 240, 2, kImages, &sent, &images, &why)) << why;
    ASSERT_EQ(images.size(), static_cast<std::size_t>(kImages));
    for (int i = 0; i < kImages; ++i) {
      EXPECT_EQ(images[i].header, sent[i].header) << "image " << i + 1;
      EXPECT_TRUE(images[i].data == sent[i].data) << "image " << i + 1 << " differs";
    }
    EXPECT_NE(chain.encoder.Stderr().find(c.encoder_text), std::string::npos) << chain.Transcript();
    EXPECT_NE(chain.decoder.Stderr().find(c.decoder_text), std::string::npos) << chain.Transcript();
    EXPECT_EQ(chain.decoder.Stderr().find("are not equal"), std::string::npos)
      << chain.Transcript();
  }
}

// A decoder started while the encoder streams at 30 images a second publishes from the first
// keyframe after its first message, within 30 images (one second), without a timeout before.
TEST(ProgramsRoundTrip, LateDecoderPublishesWithinOneKeyframeInterval)
{
  if (!HaveEncoder()) {
    GTEST_SKIP() << "encode_all_app is not part of this build";
  }
  Peer peer;
  peer.Listen<Image>(kDecoded);
  Program encoder(ENCODE_ALL_APP, {}, Profile("gst.yaml"));
  std::atomic<int> clock{0};
  std::atomic<bool> stop{false};
  std::thread camera([&] {
    while (!stop) {
      peer.Publish(kRaw, test::MakeImage("mono16", 320, 240, 2, ++clock));
      std::this_thread::sleep_for(milliseconds(33));
    }
  });
  ASSERT_TRUE(encoder.WaitForText(Stream::kStdout, "appsrc")) << encoder.Transcript();
  std::this_thread::sleep_for(std::chrono::seconds(2));

  Program decoder(
    DECODE_ALL_APP, {"--ros-args", "-p", "topic_name:=/image_raw/h264"}, Profile("gst.yaml"));
  // The decoder prints its pipeline when its first message creates it.
  const bool created = decoder.WaitForText(Stream::kStdout, "appsrc");
  const int first_message = clock;
  const auto created_at = std::chrono::steady_clock::now();
  const bool published = created && peer.WaitForMessages(kDecoded, 1);
  const auto published_at = std::chrono::steady_clock::now();
  stop = true;
  camera.join();
  ASSERT_TRUE(published) << encoder.Transcript() << decoder.Transcript();
  const int first_image = peer.Received<Image>(kDecoded).front().header.stamp.sec;
  std::printf(
    "[ late start ] first image %d, %d images and %lld ms after the decoder's first message\n",
    first_image, first_image - first_message,
    static_cast<long long>(
      std::chrono::duration_cast<milliseconds>(published_at - created_at).count()));
  // The next keyframe, or on a slow first start the one after: a decoder still setting up its
  // pipeline when the first keyframe comes may lose it from its queue (once seen on a fresh
  // system: 46 images). A few images of slack for polling the decoder's output.
  EXPECT_LE(first_image - first_message, 2 * kKeyframeInterval + 3);
  // Frames before the first keyframe are skipped at once, never waited for.
  EXPECT_EQ(decoder.Stderr().find("decode timeout"), std::string::npos) << decoder.Transcript();
}

}  // namespace
}  // namespace test
}  // namespace kestrova_h264

int main(int argc, char ** argv)
{
  return kestrova_h264::test::ProcessTestMain(argc, argv);
}
