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

// encode_all_app's published stream, decoded with gst-launch-1.0 and avdec_h264 (independently
// of the coding library), gives back the frames sent.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "encoder_run.hpp"
#include "program_support.hpp"

namespace kestrova_h264
{
namespace test
{
namespace
{

// Decodes a concatenated H.264 byte stream with gst-launch-1.0 and avdec_h264 into packed
// frames of `row_bytes` x `height` (gst-launch writes rows padded to 4 bytes).
std::vector<Bytes> DecodeIndependently(
  const Bytes & stream, const std::string & format, size_t row_bytes, size_t height)
{
  char dir[] = "/tmp/kestrova-decode-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    ADD_FAILURE() << "mkdtemp";
    return {};
  }
  const std::string in = std::string(dir) + "/in.h264";
  const std::string out = std::string(dir) + "/out.raw";
  std::ofstream(in, std::ios::binary)
    .write(
      reinterpret_cast<const char *>(stream.data()), static_cast<std::streamsize>(stream.size()));
  const std::string command =
    "gst-launch-1.0 -q filesrc location=" + in +
    " ! h264parse ! avdec_h264 ! videoconvert matrix-mode=none ! video/x-raw,format=" + format +
    " ! filesink location=" + out + " > " + dir + "/log 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream raw(out, std::ios::binary);
  const Bytes all((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  EXPECT_EQ(status, 0) << command;

  const size_t stride = (row_bytes + 3) / 4 * 4;
  std::vector<Bytes> frames;
  for (size_t at = 0; at + stride * height <= all.size(); at += stride * height) {
    Bytes frame;
    for (size_t y = 0; y < height; ++y) {
      const auto row = all.begin() + static_cast<std::ptrdiff_t>(at + y * stride);
      frame.insert(frame.end(), row, row + static_cast<std::ptrdiff_t>(row_bytes));
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The pixel bytes of an image without its row padding.
Bytes Packed(const Image & image, size_t row_bytes)
{
  Bytes packed;
  for (size_t y = 0; y < image.height; ++y) {
    const auto row = image.data.begin() + static_cast<std::ptrdiff_t>(y * image.step);
    packed.insert(packed.end(), row, row + static_cast<std::ptrdiff_t>(row_bytes));
  }
  return packed;
}

struct RoundTripCase
{
  const char * label;
  const char * profile;
  std::string encoding;
  uint32_t width;
  uint32_t height;
  uint32_t bytes_per_pixel;
  uint32_t step;  // 0: packed
};

void PrintTo(const RoundTripCase & c, std::ostream * os)
{
  *os << c.label;
}

class EncoderRoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

// Everything published during a run, decoded as one stream by an independent decoder, gives back
// exactly the frames sent (the profiles used are lossless for these frames), and a gray stream is
// one of 8-bit frames twice as wide as the 16-bit images.
TEST_P(EncoderRoundTrip, PublishedStreamDecodesToTheFramesSent)
{
  const RoundTripCase & c = GetParam();
  std::vector<Step> steps;
  const std::string format = c.encoding == "rgb8" ? "h264_rgb" : "h264_gray";
  for (int t = 1; t <= 12; ++t) {
    Image image = MakeImage(c.encoding, c.width, c.height, c.bytes_per_pixel, t, c.step);
    steps.push_back({image, Outcome::kEncoded, format});
  }
  EncoderRun run(Profile(c.profile));
  run.Feed(steps);
  const auto messages = run.Messages();
  CheckMessages(steps, messages, false);

  const bool gray = c.encoding != "rgb8";
  const std::string caps = std::string("width=") + std::to_string(gray ? 2 * c.width : c.width) +
                           ", height=" + std::to_string(c.height) + ", format=(string)" +
                           (gray ? "GRAY8" : "RGB") + ", framerate=(fraction)10/1";
  EXPECT_NE(run.program().Stdout().find(caps), std::string::npos) << run.program().Transcript();

  Bytes stream;
  for (const auto & m : messages) {
    stream.insert(stream.end(), m.data.begin(), m.data.end());
  }
  const size_t row_bytes = static_cast<size_t>(c.width) * c.bytes_per_pixel;
  const auto frames = DecodeIndependently(stream, gray ? "GRAY8" : "RGB", row_bytes, c.height);
  ASSERT_EQ(frames.size(), steps.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(frames[i] == Packed(steps[i].image, row_bytes)) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
  Cases, EncoderRoundTrip,
  testing::Values(
    RoundTripCase{"rgb_lossless", "gst-lossless.yaml", "rgb8", 64, 48, 3, 0},
    RoundTripCase{"rgb_padded_rows", "gst-lossless.yaml", "rgb8", 30, 20, 3, 96},
    RoundTripCase{"mono16_lossless", "gst-lossless.yaml", "mono16", 32, 24, 2, 0},
    RoundTripCase{"depth_default_profile", "gst.yaml", "16UC1", 40, 30, 2, 0},
    RoundTripCase{"depth_720p_default_profile", "gst.yaml", "mono16", 1280, 720, 2, 0},
    RoundTripCase{"depth_odd_height_default_profile", "gst.yaml", "16UC1", 40, 31, 2, 0},
    RoundTripCase{"rgb_odd_width_lossless", "gst-lossless.yaml", "rgb8", 41, 30, 3, 0}),
  [](const testing::TestParamInfo<RoundTripCase> & info) { return std::string(info.param.label); });

}  // namespace
}  // namespace test
}  // namespace kestrova_h264

int main(int argc, char ** argv)
{
  return kestrova_h264::test::ProcessTestMain(argc, argv);
}
