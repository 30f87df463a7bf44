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

// Round trips through a VideoEncoder and a VideoDecoder with each shipped profile.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "coder_support.hpp"
#include "frames.hpp"
#include "kestrova_h264/coder.hpp"
#include "recovery.hpp"

namespace kestrova_h264
{
namespace test
{
namespace
{

using std::chrono::milliseconds;

constexpr double kExact = std::numeric_limits<double>::infinity();

struct Profile
{
  const char * file;
  double rgb_psnr;   // lowest acceptable PSNR of RGB frames (kExact: bit-exact)
  double gray_psnr;  // the same for gray frames
  bool odd_sizes;    // encodes frames of an odd width or height
};

const Profile kProfiles[] = {
  {"gst.yaml", 35.0, kExact, true},
  {"gst-lossless.yaml", kExact, kExact, true},
  {"gst-openh264.yaml", 35.0, 40.0, false},
};

struct Geometry
{
  Format format;
  int width;
  int height;
};

// Gray frames of 577 rows and more are where a colour conversion would default to limited
// range; 2560x720 is a 1280x720 depth image.
const Geometry kGeometries[] = {
  {Format::RGB, 640, 480},   {Format::RGB, 642, 480},   {Format::RGB, 1280, 720},
  {Format::RGB, 641, 480},   {Format::RGB, 640, 481},   {Format::GRAY, 1280, 480},
  {Format::GRAY, 642, 240},  {Format::GRAY, 2560, 720}, {Format::GRAY, 1280, 1024},
  {Format::GRAY, 1280, 361},
};

bool Odd(const Geometry & g)
{
  return g.width % 2 != 0 || g.height % 2 != 0;
}

// The pixel format the "decoder" element reports: 4:4:4 for the lossless profile's RGB and for
// odd sizes, 4:2:0 otherwise.
std::string DecodedFormat(const Profile & profile, const Geometry & g)
{
  return Odd(g) || (g.format == Format::RGB && std::isinf(profile.rgb_psnr)) ? "Y444" : "I420";
}

// A frame like a camera's: smooth scene plus sensor noise for lossy profiles; pure noise, the
// hardest content, where the profile must be bit-exact.
Bytes TestFrame(const Geometry & g, int index, bool exact)
{
  const int bpp = g.format == Format::RGB ? 3 : 1;
  if (exact) {
    return test::NoiseFrame(static_cast<std::size_t>(g.width) * g.height * bpp, index + 1);
  }
  return test::CameraFrame(g.width, g.height, bpp, index);
}

class Coders
{
public:
  Coders(const Geometry & g, int framerate)
  : encoder(
      g.width, g.height, framerate, g.format, &encoded.data, &encoded.cv, &encoded.mutex,
      &encoded.cv_ready),
    decoder(&decoded.data, g.format, &decoded.cv, &decoded.mutex, &decoded.cv_ready)
  {
  }

  // Encodes one frame; false if no single sample came.
  bool Encode(const Bytes & frame, Bytes * h264)
  {
    encoded.Reset();
    encoder.PushFrame(frame.data(), static_cast<std::uint32_t>(frame.size()));
    if (!encoded.WaitFor(1, kDeadline)) {
      return false;
    }
    *h264 = encoded.Data();
    return true;
  }

  // Decodes one encoded frame; false if no single sample came within `wait`.
  bool Decode(const Bytes & h264, Bytes * frame, milliseconds wait = kDeadline)
  {
    decoded.Reset();
    decoder.PushFrame(h264.data(), static_cast<std::uint32_t>(h264.size()));
    if (!decoded.WaitFor(1, wait)) {
      return false;
    }
    *frame = decoded.Data();
    return true;
  }

  Handoff encoded;
  Handoff decoded;
  VideoEncoder encoder;
  VideoDecoder decoder;
};

TEST(CoderRoundTrip, EveryProfileAndGeometry)
{
  constexpr int kFrames = 8;
  for (const Profile & profile : kProfiles) {
    test::InstallProfile(profile.file);
    for (const Geometry & g : kGeometries) {
      if (Odd(g) && !profile.odd_sizes) {
        continue;
      }
      const double wanted = g.format == Format::RGB ? profile.rgb_psnr : profile.gray_psnr;
      const bool exact = std::isinf(wanted);
      const std::string name = std::string(profile.file) + " " +
                               (g.format == Format::RGB ? "rgb8 " : "gray ") +
                               std::to_string(g.width) + "x" + std::to_string(g.height);
      SCOPED_TRACE(name);

      Coders coders(g, 30);
      double worst = kExact;
      for (int i = 0; i < kFrames; ++i) {
        const Bytes frame = TestFrame(g, i, exact);
        Bytes h264;
        Bytes out;
        ASSERT_TRUE(coders.Encode(frame, &h264)) << "frame " << i << " gave no sample";
        StdoutCapture printed;
        ASSERT_TRUE(coders.Decode(h264, &out)) << "frame " << i << " did not decode";
        const std::string text = printed.Finish();
        if (i == 0) {
          // The caps notification comes before the first frame is handed over.
          EXPECT_NE(
            text.find(
              "Video Resolution: " + std::to_string(g.width) + "x" + std::to_string(g.height) +
              "\n"),
            std::string::npos)
            << text;
        }
        ASSERT_EQ(out.size(), frame.size()) << "frame " << i;
        const double psnr = test::Psnr(frame, out);
        worst = std::min(worst, psnr);
        if (exact) {
          ASSERT_EQ(out, frame) << "frame " << i << " not bit-exact, PSNR " << psnr;
        }
      }
      EXPECT_GE(worst, wanted);
      EXPECT_EQ(coders.decoder.GetWidth(), g.width);
      EXPECT_EQ(coders.decoder.GetHeight(), g.height);
      EXPECT_EQ(coders.decoder.GetPadType(), "video/x-raw");
      EXPECT_EQ(coders.decoder.GetFormat(), DecodedFormat(profile, g));
      std::printf(
        "[ PSNR     ] %s: %s (lowest of %d frames)\n", name.c_str(),
        std::isinf(worst) ? "bit-exact" : (std::to_string(worst) + " dB").c_str(), kFrames);
    }
  }
}

// The hardware samples cannot run here, but their gray lines are x264 and libav like the default
// profile's: depth must come back bit-exact from them too, at 720p and at an odd height.
TEST(CoderRoundTrip, SampleProfilesKeepDepthExact)
{
  for (const char * sample :
       {"samples/gst-vaapi.yaml", "samples/gst-nvidia.yaml", "samples/gst-v4l2m2m.yaml"}) {
    test::InstallProfile(sample);
    for (const Geometry & g :
         {Geometry{Format::GRAY, 2560, 720}, Geometry{Format::GRAY, 640, 361}}) {
      SCOPED_TRACE(
        std::string(sample) + " gray " + std::to_string(g.width) + "x" + std::to_string(g.height));
      Coders coders(g, 30);
      for (int i = 0; i < 3; ++i) {
        const Bytes frame = TestFrame(g, i, true);
        Bytes h264;
        Bytes out;
        ASSERT_TRUE(coders.Encode(frame, &h264)) << "frame " << i;
        ASSERT_TRUE(coders.Decode(h264, &out)) << "frame " << i;
        ASSERT_EQ(out, frame) << "frame " << i << " not bit-exact";
      }
    }
  }
}

// A decoder that starts late, or loses the first messages, shows correct frames again within
// a second of a 30 fps stream: a keyframe with its parameter sets comes at least every 30 frames.
TEST(CoderRoundTrip, LateDecoderRecoversWithinASecond)
{
  constexpr int kFramerate = 30;
  constexpr int kMissed = 3;
  for (const Profile & profile : kProfiles) {
    SCOPED_TRACE(profile.file);
    test::InstallProfile(profile.file);
    const Geometry g{Format::RGB, 320, 240};
    const bool exact = std::isinf(profile.rgb_psnr);
    Coders coders(g, kFramerate);
    const int frames = kMissed + kFramerate + 5;
    std::vector<Bytes> raw;
    std::vector<Bytes> encoded;
    for (int i = 0; i < frames; ++i) {
      raw.push_back(TestFrame(g, i, exact));
      encoded.emplace_back();
      ASSERT_TRUE(coders.Encode(raw.back(), &encoded.back()));
    }
    // The first kMissed frames never reach the decoder.
    const int first_good = FirstRecoveredFrame(kMissed, frames, [&](int i, bool recovered) {
      Bytes out;
      return coders.Decode(encoded[i], &out, recovered ? kDeadline : milliseconds(150)) &&
             Psnr(raw[i], out) >= profile.rgb_psnr;
    });
    ASSERT_GE(first_good, 0) << "never recovered";
    EXPECT_LE(first_good - kMissed, kFramerate) << "recovered at frame " << first_good;
  }
}

}  // namespace
}  // namespace test
}  // namespace kestrova_h264
