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

// encode_all_app/decode_all_app pairs with different profiles side by side on one machine through
// with_profile, and the errors of unusable profiles.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "kestrova_h264_testing/output.hpp"
#include "kestrova_h264_testing/peer.hpp"
#include "kestrova_h264_testing/process.hpp"
#include "sensor_msgs/msg/image.hpp"
#include "with_profile_test_support.hpp"

namespace kestrova_h264_tools
{
namespace
{

namespace test = kestrova_h264_testing;

using kestrova_h264_msgs::msg::DualCompressedImage;
using sensor_msgs::msg::Image;
using test::ExitStatus;
using test::Lines;
using test::Peer;
using test::Program;
using test::ScratchDir;

Image MakeFrame(uint32_t width, uint32_t height, int t)
{
  Image image;
  image.header.frame_id = "cam";
  image.header.stamp.sec = t;
  image.encoding = "rgb8";
  image.width = width;
  image.height = height;
  image.step = width * 3;
  image.data.resize(static_cast<std::size_t>(image.step) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t * pixel = &image.data[y * image.step + x * 3];
      const bool in_square = (x + 64 - 4 * t % 64) % 64 < 16 && y / 16 % 2 == 1;
      pixel[0] = static_cast<uint8_t>(x * 255 / width);
      pixel[1] = static_cast<uint8_t>(y * 255 / height);
      pixel[2] = in_square ? 240 : static_cast<uint8_t>((x + y + 8 * t) % 256);
    }
  }
  return image;
}

// Peak signal-to-noise ratio in dB of 8-bit samples; infinite for identical data.
double Psnr(const std::vector<uint8_t> & a, const std::vector<uint8_t> & b)
{
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  return sum == 0.0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// An encoder and a decoder of one camera topic, both under with_profile with one profile.
struct Chain
{
  Chain(const std::string & profile_name, const std::string & camera_topic)
  : profile(profile_name),
    topic(camera_topic),
    decoded(camera_topic + "_new"),
    encoder(
      kWithProfile, {profile_name, EncodeAllApp(), "--ros-args", "-p",
                     "topic_name:=" + camera_topic, "-p", "original_frame:=true"}),
    decoder(
      kWithProfile,
      {profile_name, DecodeAllApp(), "--ros-args", "-p", "topic_name:=" + camera_topic + "/h264"})
  {
  }

  std::string Transcript() const
  {
    return "\n[" + profile + " encoder]" + encoder.Transcript() + "\n[" + profile + " decoder]" +
           decoder.Transcript();
  }

  std::string profile;
  std::string topic;
  std::string decoded;
  Program encoder;
  Program decoder;
};

// Waits until the peer's camera publisher reaches the encoder, the decoder's output reaches the
// peer and the H.264 topic has both ends; matching completes on each side on its own, so a
// moment is left for the last one.
bool Connected(Peer & peer, const Chain & chain)
{
  peer.Listen<Image>(chain.decoded);
  const std::string h264 = chain.topic + "/h264";
  const bool known =
    peer.WaitForSubscribers<Image>(chain.topic) && peer.WaitForPublisher(chain.decoded) &&
    test::WaitUntil([&] {
      return peer.node().count_publishers(h264) > 0 && peer.node().count_subscribers(h264) > 0;
    });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return known;
}

bool HavePrograms(std::string * why)
{
  if (EncodeAllApp().empty() || DecodeAllApp().empty()) {
    *why = "encode_all_app/decode_all_app not found in AMENT_PREFIX_PATH: source the workspace";
    return false;
  }
  return true;
}

// A lossy colour stream beside a lossless one on the same machine at the same time: the same
// rgb8 frames go through an encoder/decoder pair under the default profile and a pair under the
// lossless profile, each process finding its own profile at /etc/kestrova/gst.yaml.
TEST(ProfilesSideBySide, LossyBesideLossless)
{
  std::string why;
  ASSERT_TRUE(HavePrograms(&why)) << why;
  Peer peer;
  Chain lossy("default", "/color");
  Chain lossless("lossless", "/color_exact");
  ASSERT_TRUE(Connected(peer, lossy)) << lossy.Transcript();
  ASSERT_TRUE(Connected(peer, lossless)) << lossless.Transcript();

  constexpr int kFrames = 10;
  std::vector<Image> sent;
  for (int t = 1; t <= kFrames; ++t) {
    sent.push_back(MakeFrame(96, 64, t));
    peer.Publish(lossy.topic, sent.back());
    peer.Publish(lossless.topic, sent.back());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(peer.WaitForMessages(lossy.decoded, kFrames)) << lossy.Transcript();
  ASSERT_TRUE(peer.WaitForMessages(lossless.decoded, kFrames)) << lossless.Transcript();

  for (const Chain * chain : {&lossy, &lossless}) {
    SCOPED_TRACE(chain->profile);
    const std::string file = Shipped(chain == &lossy ? "gst.yaml" : "gst-lossless.yaml");
    EXPECT_EQ(Lines(chain->encoder.Stderr()).at(0) + "\n", WrapperLine(file, EncodeAllApp()));
    EXPECT_EQ(Lines(chain->decoder.Stderr()).at(0) + "\n", WrapperLine(file, DecodeAllApp()));
    const auto images = peer.Received<Image>(chain->decoded);
    ASSERT_EQ(images.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      ASSERT_EQ(images[i].header, sent[i].header) << "frame " << i + 1;
      ASSERT_EQ(images[i].data.size(), sent[i].data.size()) << "frame " << i + 1;
      const double psnr = Psnr(images[i].data, sent[i].data);
      if (chain == &lossless) {
        EXPECT_TRUE(std::isinf(psnr)) << "frame " << i + 1 << ": PSNR " << psnr << " dB";
      } else {
        // Not exact, but the frame sent: colour conversion and coding losses only.
        EXPECT_TRUE(std::isfinite(psnr) && psnr > 25.0)
          << "frame " << i + 1 << ": PSNR " << psnr << " dB";
      }
    }
  }
  // The decoders' own verification against the original carried in each message.
  const std::string lossy_log = lossy.decoder.Stderr();
  const std::string lossless_log = lossless.decoder.Stderr();
  EXPECT_NE(lossy_log.find(kNotEqual), std::string::npos) << lossy.Transcript();
  EXPECT_EQ(lossy_log.find(kRgbEqual), std::string::npos) << lossy.Transcript();
  EXPECT_NE(lossless_log.find(kRgbEqual), std::string::npos) << lossless.Transcript();
  EXPECT_EQ(lossless_log.find(kNotEqual), std::string::npos) << lossless.Transcript();

  // Ctrl-C reaches each program through its wrapper, and it ends normally.
  for (Chain * chain : {&lossy, &lossless}) {
    for (Program * program : {&chain->encoder, &chain->decoder}) {
      program->Signal(SIGINT);
      const ExitStatus status = program->Wait();
      EXPECT_TRUE(status.exited && status.code == 0) << status.Describe() << chain->Transcript();
    }
  }
}

enum class Outcome {
  kWrapperError,  // with_profile's one line, the program is never started
  kProgramFatal,  // the program starts and ends with its own single FATAL line at the first frame
};

struct BadProfileCase
{
  const char * label;
  bool decoder;          // decode_all_app instead of encode_all_app
  const char * profile;  // a name, or with `yaml` the file name to write it to
  const char * yaml;     // content of the file; null: no file is written
  Outcome outcome;
  const char * text;  // on the error line
};

// A profile that cannot be used ends the run with status 1 and one line saying why: from
// with_profile when there is no such profile, from the program (naming /etc/kestrova/gst.yaml)
// when the file is there but is no usable configuration.
TEST(ProfilesSideBySide, BadProfileEndsWithOneLine)
{
  std::string why;
  ASSERT_TRUE(HavePrograms(&why)) << why;
  const BadProfileCase cases[] = {
    {"unknown name", false, "losless", nullptr, Outcome::kWrapperError,
     "unknown profile 'losless'"},
    {"missing file", true, "missing.yaml", nullptr, Outcome::kWrapperError,
     "missing.yaml' (no such file)"},
    {"broken YAML, encoder", false, "broken.yaml", "encoder_rgb_pipeline: [appsrc\n",
     Outcome::kProgramFatal,
     "/etc/kestrova/gst.yaml: key 'encoder_rgb_pipeline': the file is "
     "not valid YAML"},
    {"broken YAML, decoder", true, "broken.yaml", "decoder_pipeline: [appsrc\n",
     Outcome::kProgramFatal,
     "/etc/kestrova/gst.yaml: key 'decoder_pipeline': the file is not "
     "valid YAML"},
    {"key missing, encoder", false, "decoder-only.yaml", "decoder_pipeline: fakesink\n",
     Outcome::kProgramFatal,
     "/etc/kestrova/gst.yaml: key 'encoder_rgb_pipeline': the key is "
     "absent"},
    {"key missing, decoder", true, "encoder-only.yaml", "encoder_rgb_pipeline: fakesink\n",
     Outcome::kProgramFatal, "/etc/kestrova/gst.yaml: key 'decoder_pipeline': the key is absent"},
  };
  Peer peer;
  for (const BadProfileCase & c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    std::string profile = c.profile;
    if (c.yaml != nullptr || profile.find(".yaml") != std::string::npos) {
      profile = scratch / c.profile;
    }
    if (c.yaml != nullptr) {
      WriteFile(profile, c.yaml);
    }
    const std::string topic = c.decoder ? "/bad/h264" : "/bad";
    Program program(
      kWithProfile, {profile, c.decoder ? DecodeAllApp() : EncodeAllApp(), "--ros-args", "-p",
                     "topic_name:=" + topic});
    if (c.outcome == Outcome::kProgramFatal) {
      // The pipeline is built for the first frame.
      if (c.decoder) {
        ASSERT_TRUE(peer.WaitForSubscribers<DualCompressedImage>(topic)) << program.Transcript();
        DualCompressedImage message;
        message.format = "h264_rgb";
        peer.Publish(topic, message);
      } else {
        ASSERT_TRUE(peer.WaitForSubscribers<Image>(topic)) << program.Transcript();
        peer.Publish(topic, MakeFrame(32, 16, 1));
      }
    }
    const ExitStatus status = program.Wait();
    EXPECT_TRUE(status.exited && status.code == 1) << status.Describe() << program.Transcript();
    const auto lines = Lines(program.Stderr());
    if (c.outcome == Outcome::kWrapperError) {
      ASSERT_EQ(lines.size(), 1u) << program.Transcript();
      EXPECT_EQ(lines[0].rfind("with_profile: ", 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find(c.text), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(kShippedNames), std::string::npos) << lines[0];
      EXPECT_EQ(program.Stdout(), "");
    } else {
      EXPECT_TRUE(test::HasOneFatalLineNaming(program.Stderr(), c.text)) << program.Transcript();
      EXPECT_EQ(
        lines.at(0) + "\n", WrapperLine(
                              std::filesystem::canonical(profile).string(),
                              c.decoder ? DecodeAllApp() : EncodeAllApp()));
    }
  }
}

}  // namespace
}  // namespace kestrova_h264_tools

int main(int argc, char ** argv)
{
  return kestrova_h264_tools::WithProfileTestMain(argc, argv);
}
