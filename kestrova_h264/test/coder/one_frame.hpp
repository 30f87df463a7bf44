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

// One frame through a GStreamer converter element, for the tests of the library's own colour
// conversion elements against references and against videoconvert.

#ifndef CODER__ONE_FRAME_HPP_
#define CODER__ONE_FRAME_HPP_

#include <gst/video/video.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "packed_rgb.hpp"

namespace kestrova_h264
{
namespace test
{

/// A converted picture: its video info (format, size, colorimetry, chroma siting of the caps it
/// came with) and each plane's samples without row padding.
struct Picture
{
  GstVideoInfo info;
  std::vector<std::vector<std::uint8_t>> planes;
};

/// Runs `frame` through "appsrc caps=<input_caps> ! <converter> ! capsfilter caps=<output_caps> !
/// appsink"; false, with a test failure that names the pipeline, when no picture comes out.
bool ConvertOneFrame(
  const std::string & converter, const std::string & input_caps,
  const std::vector<std::uint8_t> & frame, const std::string & output_caps, Picture * out);

/// The video info of `caps` (GStreamer initialised first); a test failure when they are not
/// raw video caps.
GstVideoInfo VideoInfoFromCaps(const std::string & caps);

/// One of GStreamer's packed 8-bit RGB formats: its name and byte layout.
struct PackedFormat
{
  const char * name;
  detail::PackedRgbLayout layout;
};

/// All ten packed 8-bit RGB formats (RGB, BGR, RGBx, ... ABGR).
std::vector<PackedFormat> PackedRgbFormats();

/// Picture sizes for comparing a hand-vectorized kernel with its portable loops: tiny ones, widths
/// on both sides of its 16-pixel blocks, odd heights, and 720p.
std::vector<std::pair<int, int>> SizesAroundBlocks();

/// `size` random bytes from `rng`.
std::vector<std::uint8_t> RandomBytes(std::size_t size, std::mt19937 & rng);

/// The largest difference between two sample sets of one size (256 when the sizes differ).
int MaxDifference(const std::vector<std::uint8_t> & a, const std::vector<std::uint8_t> & b);

}  // namespace test
}  // namespace kestrova_h264

#endif  // CODER__ONE_FRAME_HPP_
