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

// VideoDecoder against bad data: a decoding pipeline that stopped on an error is brought back.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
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

constexpr int kKeyframeInterval = 30;  // key-int-max of the shipped profiles

// Encoded access units made of a few NAL units whose headers claim sequence and picture
// parameter sets, slices and SEI, with random payloads. Corrupt parameter sets are what make
// the decoder fail caps negotiation and stop the pipeline.
Bytes RandomNalUnits(std::mt19937 & rng)
{
  static const std::uint8_t kHeaders[] = {0x67, 0x68, 0x65, 0x41, 0x06};
  Bytes out;
  const int units = 1 + static_cast<int>(rng() % 4);
  for (int u = 0; u < units; ++u) {
    out.insert(out.end(), {0, 0, 0, 1, kHeaders[rng() % sizeof(kHeaders)]});
    const int length = static_cast<int>(rng() % 300);
    for (int i = 0; i < length; ++i) {
      out.push_back(static_cast<std::uint8_t>(rng()));
    }
  }
  return out;
}

struct Case
{
  const char * name;
  Format format;
  int width;
  int height;
  double min_psnr;  // infinity: bit-exact
};

const Case kCases[] = {
  {"rgb 320x240", Format::RGB, 320, 240, 30.0},
  {"gray 642x240", Format::GRAY, 642, 240, std::numeric_limits<double>::infinity()},
};

// After a run of data that stops the pipeline, a valid stream that starts between keyframes
// is decoded again from its next keyframe on, every frame.
TEST(DecoderRecovery, ValidFramesDecodeAgainAfterDataThatStopsThePipeline)
{
  test::InstallProfile("gst.yaml");
  for (const Case & c : kCases) {
    SCOPED_TRACE(c.name);
    const int bpp = c.format == Format::RGB ? 3 : 1;
    test::Handoff encoded;
    test::Handoff decoded;
    VideoEncoder encoder(
      c.width, c.height, 30, c.format, &encoded.data, &encoded.cv, &encoded.mutex,
      &encoded.cv_ready);
    std::vector<Bytes> frames;
    std::vector<Bytes> stream;
    for (int i = 0; i < 3 * kKeyframeInterval; ++i) {
      frames.push_back(test::CameraFrame(c.width, c.height, bpp, i));
      encoded.Reset();
      encoder.PushFrame(frames.back().data(), static_cast<std::uint32_t>(frames.back().size()));
      ASSERT_TRUE(encoded.WaitFor(1, kDeadline)) << "encoding frame " << i;
      stream.push_back(encoded.Data());
    }

    VideoDecoder decoder(&decoded.data, c.format, &decoded.cv, &decoded.mutex, &decoded.cv_ready);
    auto decode = [&](const Bytes & h264, milliseconds wait) {
      decoded.Reset();
      decoder.PushFrame(h264.data(), static_cast<std::uint32_t>(h264.size()));
      return decoded.WaitFor(1, wait);
    };
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(decode(stream[i], kDeadline)) << "valid frame " << i << " before bad data";
    }

    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
      decode(RandomNalUnits(rng), milliseconds(20));
    }

    // Resume in the middle of the first group of pictures: the next keyframe is frame 30.
    const int resume = kKeyframeInterval / 2;
    const int first_good =
      FirstRecoveredFrame(resume, static_cast<int>(stream.size()), [&](int i, bool recovered) {
        return decode(stream[i], recovered ? kDeadline : milliseconds(200)) &&
               Psnr(frames[i], decoded.Data()) >= c.min_psnr;
      });
    ASSERT_GE(first_good, 0) << "valid frames were never decoded again";
    EXPECT_LE(first_good - resume, kKeyframeInterval) << "decoded again at frame " << first_good;
  }
}

}  // namespace
}  // namespace test
}  // namespace kestrova_h264
