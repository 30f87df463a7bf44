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

// The link benchmark's picture source: a camera flying over a pre-rendered landscape, with a few
// moving objects and the frame's index drawn as a block code in the top-left corner. Every frame
// follows from its index and a seed, so the receiving host regenerates the original of each
// decoded frame and measures its PSNR without the originals crossing the link.

#ifndef LINK_SCENE_HPP_
#define LINK_SCENE_HPP_

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrova_h264_tools
{

/// A rectangle of pixels: columns [x, x + width), rows [y, y + height).
struct PixelRect
{
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

/// The frame index as a grid of flat grey blocks, sized and placed on H.264 macroblocks so that
/// coding at a few hundred kbit/s keeps every block's level: a white and a black reference
/// block, 24 index bits, an 8-bit CRC of them, then black and white references again (36
/// blocks, 9 x 4). A bit is read from the mean of a block's inner half against the midpoint of
/// the references.
class FrameTag
{
public:
  static constexpr uint32_t kBlock = 16;  ///< block side in pixels (one macroblock)
  static constexpr uint32_t kColumns = 9;
  static constexpr uint32_t kRows = 4;
  static constexpr uint32_t kIndexBits = 24;
  static constexpr uint64_t kIndexModulo = uint64_t{1} << kIndexBits;

  /// Where the tag sits: the top-left corner of the frame.
  static PixelRect Area();

  /// Draws `index` modulo kIndexModulo into the packed rgb8 picture `rgb` (row stride `step`
  /// bytes), which must be at least Area() in size.
  static void Draw(uint64_t index, uint8_t * rgb, uint32_t step);

  /// The index modulo kIndexModulo read from an rgb8 picture of `width` x `height` with row
  /// stride `step`; nullopt when the picture is smaller than the tag, the references differ by
  /// too little to tell black from white, or the CRC does not match.
  static std::optional<uint64_t> Read(
    const uint8_t * rgb, uint32_t width, uint32_t height, uint32_t step);
};

/// Renders the benchmark's frames at one size.
///
/// At construction a landscape texture twice the frame's width and height is generated
/// (value noise of four octaves for the terrain's height, coloured by height, hill-shaded, with
/// a fine foliage texture of strength `detail`; about a second at 1280x720). A frame is a crop
/// of it at whole-pixel positions along a slow closed path (up to about 3 pixels a frame at
/// 1280x720, periods of 1400 and 1000 frames), with four shaded discs moving across it on
/// paths of their own and the FrameTag on top. Rendering a frame costs a few milliseconds.
class LinkScene
{
public:
  static constexpr uint32_t kDefaultSeed = 20260;
  /// Strength of the foliage texture. With it 1280x720 at 30 fps costs about 4.5 Mbit/s under
  /// the default profile (x264 CRF 18, ultrafast); each 0.1 more adds about 0.2 Mbit/s.
  static constexpr double kDefaultDetail = 0.1;

  /// Throws std::invalid_argument when the frame is smaller than the FrameTag or has an odd
  /// size, or `detail` is outside [0, 4].
  LinkScene(
    uint32_t width, uint32_t height, uint32_t seed = kDefaultSeed, double detail = kDefaultDetail);

  /// One of the moving discs: its size, its path's periods and phases, its colour.
  struct Disc
  {
    double radius;    ///< fraction of the frame's height
    double period_x;  ///< frames per horizontal swing
    double period_y;  ///< frames per vertical swing
    double phase_x;
    double phase_y;
    double red;
    double green;
    double blue;
  };

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  /// Renders frame `index` into `rgb`: packed rgb8 rows of width() * 3 bytes, resized to fit.
  void Render(uint64_t index, std::vector<uint8_t> & rgb) const;

  /// Renders frame `index` into `rgb`, which holds height() rows of `step` bytes each.
  void Render(uint64_t index, uint8_t * rgb, uint32_t step) const;

private:
  uint32_t width_;
  uint32_t height_;
  uint32_t texture_width_;
  uint32_t texture_height_;
  std::vector<uint8_t> texture_;  // packed rgb8
  std::vector<Disc> discs_;
};

/// PSNR in dB over the rgb8 samples of two `width` x `height` pictures (row strides `step_a`,
/// `step_b`), leaving out the pixels inside `excluded`; +infinity when they are identical,
/// nullopt when no pixel is left.
std::optional<double> PsnrRgbOutside(
  const uint8_t * a, uint32_t step_a, const uint8_t * b, uint32_t step_b, uint32_t width,
  uint32_t height, const PixelRect & excluded);

}  // namespace kestrova_h264_tools

#endif  // LINK_SCENE_HPP_
