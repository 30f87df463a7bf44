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

// Image comparisons of the monitor: pixel layouts of the ROS encodings, PSNR, percentiles, the
// side-by-side comparison picture and the dashboard's views (depth shown through a colour map).

#ifndef FRAME_STATS_HPP_
#define FRAME_STATS_HPP_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova_h264_tools
{

/// Pixel layout of a ROS image encoding the tools understand.
struct PixelLayout
{
  uint32_t channels = 0;          ///< samples per pixel
  uint32_t bytes_per_sample = 0;  ///< 1 or 2 (16-bit samples are little-endian)
  bool bgr = false;               ///< colour channels stored blue first
};

/// Layout of "rgb8", "bgr8", "mono8", "mono16" and "16UC1"; nullopt for anything else.
std::optional<PixelLayout> LayoutOf(const std::string & encoding);

/// A borrowed view of one image's pixels.
struct FrameView
{
  const uint8_t * data = nullptr;
  size_t size = 0;  ///< bytes available at `data`
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t step = 0;  ///< bytes per row, padding included
  std::string encoding;
};

/// A view of one image's pixels together with the object that keeps them alive, for frames
/// that are kept beyond the callback that received them.
struct SharedFrame
{
  std::shared_ptr<const void> owner;
  FrameView view;
};

/// PSNR in dB of `decoded` against `original`, over every sample, with the peak of the sample
/// size (255 or 65535). +infinity when the pixels are identical. nullopt when the two cannot be
/// compared: unknown encoding, different size or pixel layout, or rows shorter than the width.
/// "mono16" and "16UC1" count as the same layout.
std::optional<double> Psnr(const FrameView & original, const FrameView & decoded);

/// The `percent`-th percentile (nearest rank) of `values`; 0 for an empty set.
double Percentile(std::vector<double> values, double percent);

/// An RGB picture (3 bytes a pixel, packed rows) three frames wide: the original, the decoded
/// frame and their absolute difference multiplied by `amplify` (clamped to full scale).
/// 16-bit frames are shown scaled so that the original's largest value is white. Requires two
/// frames that Psnr() can compare; returns an empty vector otherwise.
std::vector<uint8_t> ComparisonPicture(
  const FrameView & original, const FrameView & decoded, double amplify, uint32_t * width,
  uint32_t * height);

/// A packed 8-bit RGB picture.
struct RgbPicture
{
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  ///< 3 bytes a pixel, rows without padding
};

/// One stop of the depth colour map: `position` 0 is the nearest depth shown, 1 the farthest.
struct ColourStop
{
  double position;
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

/// The depth colour map, near to far, linear between stops. Depth 0 (no measurement) is black.
const std::vector<ColourStop> & DepthColourMap();

/// The dashboard's three views of one matched frame pair.
struct DashboardViews
{
  RgbPicture original;
  RgbPicture decoded;
  RgbPicture difference;    ///< |original - decoded| x amplify per sample, clamped to 255
  bool depth = false;       ///< 16-bit frames: original and decoded go through DepthColourMap()
  uint32_t depth_near = 0;  ///< value at position 0 of the map (the original's least non-zero)
  uint32_t depth_far = 0;   ///< value at position 1 (the original's largest)
  uint32_t reduction = 1;   ///< each view pixel stands for reduction x reduction frame pixels
};

/// Renders the views of `original` and `decoded`, reduced by the smallest whole factor that
/// makes them at most `max_width` wide: pictures averaged, differences by their largest value
/// so that no differing pixel disappears. 16-bit differences are in sample units (millimetres
/// for depth). nullopt when Psnr() could not compare the two.
std::optional<DashboardViews> RenderDashboardViews(
  const FrameView & original, const FrameView & decoded, double amplify, uint32_t max_width);

}  // namespace kestrova_h264_tools

#endif  // FRAME_STATS_HPP_
