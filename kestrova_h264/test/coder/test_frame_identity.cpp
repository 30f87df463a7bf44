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

// Frame identity and pipeline health: a sample is handed over only for the frame it came from,
// and a failed pipeline says so, stops taking frames and can be restarted.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "coder_pipeline.hpp"
#include "coder_support.hpp"
#include "frames.hpp"
#include "kestrova_h264/coder.hpp"
#include "kestrova_h264/gst_ptr.hpp"

namespace kestrova_h264
{
namespace test
{
namespace
{

using std::chrono::milliseconds;

struct LateCase
{
  const char * name;
  bool abandon;  // the caller gives up on the first frame before pushing the second
};

// A sample that comes after its frame's wait ended, or while a later frame is awaited, is
// counted and never lands in the vector: the second frame's wait ends with the second frame.
TEST(FrameIdentity, LateSampleIsCountedNotHandedOver)
{
  WriteConfig(ConfigWithAll(kSlowPipeline));
  for (const LateCase & c : {LateCase{"abandoned", true}, LateCase{"replaced", false}}) {
    SCOPED_TRACE(c.name);
    Handoff h;
    VideoDecoder decoder(&h.data, Format::GRAY, &h.cv, &h.mutex, &h.cv_ready);
    const Bytes first(100, 1);
    const Bytes second(200, 2);
    decoder.PushFrame(first.data(), static_cast<std::uint32_t>(first.size()));
    EXPECT_FALSE(WaitLikeANode(h, decoder, milliseconds(50)));
    if (c.abandon) {
      decoder.AbandonFrame();
    }
    h.Reset();
    decoder.PushFrame(second.data(), static_cast<std::uint32_t>(second.size()));
    ASSERT_TRUE(WaitLikeANode(h, decoder, kDeadline));
    EXPECT_EQ(h.Data(), second);
    EXPECT_EQ(decoder.LateSamples(), 1u);
  }
}

// An abandoned frame's sample arriving when nothing is awaited leaves the hand-off untouched.
TEST(FrameIdentity, AbandonedFrameLeavesTheHandoffAlone)
{
  WriteConfig(ConfigWithAll(kSlowPipeline));
  Handoff h;
  h.data = {7, 7, 7};
  VideoEncoder encoder(16, 16, 30, Format::GRAY, &h.data, &h.cv, &h.mutex, &h.cv_ready);
  const Bytes frame(256, 1);
  encoder.PushFrame(frame.data(), static_cast<std::uint32_t>(frame.size()));
  EXPECT_FALSE(WaitLikeANode(h, encoder, milliseconds(50)));
  encoder.AbandonFrame();
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (encoder.LateSamples() == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_EQ(encoder.LateSamples(), 1u);
  EXPECT_EQ(h.Ready(), 0);
  EXPECT_EQ(h.Data(), (Bytes{7, 7, 7}));
}

long ResidentKb()  // NOLINT(runtime/int)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

// x264 refuses 4:2:0 frames of an odd width. The failure ends the wait at once with GStreamer's
// own text, and frames pushed afterwards are not queued: memory stays flat (a queued frame is
// almost 1 MB here).
TEST(PipelineHealth, ErrorEndsTheWaitAndLaterFramesAreNotQueued)
{
  WriteConfig(ConfigWithAll(
    "appsrc name=input format=time caps=\"%s\" ! videoconvert ! video/x-raw,format=I420 ! "
    "x264enc tune=zerolatency speed-preset=ultrafast ! appsink name=output"));
  Handoff h;
  VideoEncoder encoder(641, 480, 30, Format::RGB, &h.data, &h.cv, &h.mutex, &h.cv_ready);
  const Bytes frame = test::CameraFrame(641, 480, 3, 0);
  encoder.PushFrame(frame.data(), static_cast<std::uint32_t>(frame.size()));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitLikeANode(h, encoder, kDeadline));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(encoder.Failed());
  EXPECT_LT(waited, kDeadline) << "the error did not end the wait";
  EXPECT_NE(encoder.Error(), "");
  std::printf("[ error    ] %s\n", encoder.Error().c_str());

  const long before = ResidentKb();  // NOLINT(runtime/int)
  for (int i = 0; i < 300; ++i) {
    encoder.PushFrame(frame.data(), static_cast<std::uint32_t>(frame.size()));
  }
  const long after = ResidentKb();  // NOLINT(runtime/int)
  std::printf("[ resident ] %ld kB before, %ld kB after 300 pushes\n", before, after);
  EXPECT_LT(after - before, 64 * 1024);
}

// A decoder whose pipeline failed is restarted on request and then needs a keyframe again.
TEST(PipelineHealth, DecoderRestartsAndNeedsAKeyFrameAgain)
{
  test::InstallProfile("gst.yaml");
  Handoff encoded;
  VideoEncoder encoder(
    64, 48, 30, Format::RGB, &encoded.data, &encoded.cv, &encoded.mutex, &encoded.cv_ready);
  const Bytes frame = test::CameraFrame(64, 48, 3, 0);
  encoder.PushFrame(frame.data(), static_cast<std::uint32_t>(frame.size()));
  ASSERT_TRUE(encoded.WaitFor(1, kDeadline));
  const Bytes keyframe = encoded.Data();

  Handoff h;
  VideoDecoder decoder(&h.data, Format::RGB, &h.cv, &h.mutex, &h.cv_ready);
  EXPECT_TRUE(decoder.NeedsKeyFrame());
  EXPECT_FALSE(decoder.Restart());
  decoder.PushFrame(keyframe.data(), static_cast<std::uint32_t>(keyframe.size()));
  ASSERT_TRUE(WaitLikeANode(h, decoder, kDeadline));
  EXPECT_FALSE(decoder.NeedsKeyFrame());

  // Parameter sets and slices with random payloads: corrupt parameter sets sooner or later make
  // the decoder fail its caps negotiation, which stops the pipeline.
  std::mt19937 rng(3);
  for (int i = 0; i < 500 && !decoder.Failed(); ++i) {
    Bytes broken;
    for (const std::uint8_t header : {0x67, 0x68, 0x65}) {
      broken.insert(broken.end(), {0, 0, 0, 1, header});
      for (int k = static_cast<int>(rng() % 60); k > 0; --k) {
        broken.push_back(static_cast<std::uint8_t>(rng()));
      }
    }
    h.Reset();
    decoder.PushFrame(broken.data(), static_cast<std::uint32_t>(broken.size()));
    WaitLikeANode(h, decoder, milliseconds(20));
  }
  ASSERT_TRUE(decoder.Failed()) << "the broken stream did not stop the pipeline";
  EXPECT_NE(decoder.Error(), "");
  EXPECT_TRUE(decoder.Restart());
  EXPECT_FALSE(decoder.Failed());
  EXPECT_EQ(decoder.Error(), "");
  EXPECT_TRUE(decoder.NeedsKeyFrame());
  h.Reset();
  decoder.PushFrame(keyframe.data(), static_cast<std::uint32_t>(keyframe.size()));
  ASSERT_TRUE(WaitLikeANode(h, decoder, kDeadline));
  EXPECT_FALSE(decoder.NeedsKeyFrame());
}

// The bus handler keeps nothing on the bus, records the first error with the element that
// posted it, and wakes a waiter.
TEST(PipelineHealth, BusKeepsNothingAndRecordsTheFirstError)
{
  struct BusCase
  {
    const char * name;
    int warnings;
    int errors;
  };
  for (const BusCase & c :
       {BusCase{"warnings only", 1000, 0}, BusCase{"errors among warnings", 500, 2},
        BusCase{"empty bus", 0, 0}}) {
    SCOPED_TRACE(c.name);
    Handoff h;
    // Never started: the messages below are all that reaches its bus.
    detail::CoderPipeline pipeline(
      "appsrc name=input ! appsink name=output fakesrc name=src ! fakesink", "test",
      {&h.data, &h.cv, &h.mutex, &h.cv_ready}, GST_SECOND);
    const ElementPtr source = pipeline.FindByName("src");
    ASSERT_TRUE(source);
    const BusPtr bus(gst_element_get_bus(pipeline.pipeline()));
    auto post = [&](bool error, int index) {
      GError * gerror = g_error_new(
        GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, "%s %d", error ? "broken" : "odd", index);
      // gst_bus_post takes the message over.
      gst_bus_post(
        bus.get(), error ? gst_message_new_error(GST_OBJECT(source.get()), gerror, "debug") :
                           gst_message_new_warning(GST_OBJECT(source.get()), gerror, "debug"));
      g_error_free(gerror);
    };
    for (int i = 0; i < c.warnings; ++i) {
      post(false, i);
      if (i == c.warnings / 2) {
        for (int e = 0; e < c.errors; ++e) {
          post(true, e);
        }
      }
    }
    EXPECT_FALSE(gst_bus_have_pending(bus.get()));
    {
      std::unique_lock<std::mutex> lock(h.mutex);
      EXPECT_EQ(
        h.cv.wait_for(lock, milliseconds(10), [&] { return pipeline.Failed(); }), c.errors > 0);
    }
    EXPECT_EQ(pipeline.Error(), c.errors > 0 ? "src: broken 0 (debug)" : "");
  }
}

// The shipped encoder's first frame is a keyframe, the next ones are not, and a requested
}  // namespace
}  // namespace test
}  // namespace kestrova_h264
