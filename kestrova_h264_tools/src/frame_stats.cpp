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

#include "frame_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrova_h264_tools
{

namespace
{

// Compares every field, so two encoding names with the same layout, such as "mono16" and "16UC1",
// count as comparable.
bool SameLayout(const PixelLayout & a, const PixelLayout & b)
{
  return a.channels == b.channels && a.bytes_per_sample == b.bytes_per_sample && a.bgr == b.bgr;
}

// Both frames' layout when they can be compared sample by sample.
std::optional<PixelLayout> CommonLayout(const FrameView & a, const FrameView & b)
{
  const auto la = LayoutOf(a.encoding);
  const auto lb = LayoutOf(b.encoding);
  if (!la || !lb || !SameLayout(*la, *lb) || a.width != b.width || a.height != b.height) {
    return std::nullopt;
  }
  // Bytes of pixel data per row, padding excluded; for example, 640 wide rgb8 gives 640 * 3 * 1 =
  // 1920.
  const size_t row = static_cast<size_t>(a.width) * la->channels * la->bytes_per_sample;
  for (const FrameView * f : {&a, &b}) {
    // Only the last row may lack its padding, so the minimum size is step * (height - 1) + row;
    // for example, step 2048, height 480 and row 1920 need 2048 * 479 + 1920 bytes.
    if (
      f->data == nullptr || f->step < row ||
      (f->height > 0 && f->size < static_cast<size_t>(f->step) * (f->height - 1) + row)) {
      return std::nullopt;
    }
  }
  return la;
}

// Sample `i` of row `y` as a number.
inline uint32_t Sample(const FrameView & f, const PixelLayout & layout, uint32_t y, size_t i)
{
  // `i` counts samples, not bytes; for 16-bit samples the byte offset is 2 * i.
  const uint8_t * row = f.data + static_cast<size_t>(y) * f.step;
  if (layout.bytes_per_sample == 2) {
    // Little-endian: bytes 0x34 then 0x12 give 0x1234.
    return static_cast<uint32_t>(row[2 * i]) | (static_cast<uint32_t>(row[2 * i + 1]) << 8);
  }
  return row[i];
}

}  // namespace

std::optional<PixelLayout> LayoutOf(const std::string & encoding)
{
  if (encoding == "rgb8") {
    return PixelLayout{3, 1, false};
  }
  if (encoding == "bgr8") {
    return PixelLayout{3, 1, true};
  }
  if (encoding == "mono8") {
    return PixelLayout{1, 1, false};
  }
  if (encoding == "mono16" || encoding == "16UC1") {
    return PixelLayout{1, 2, false};
  }
  return std::nullopt;
}

std::optional<double> Psnr(const FrameView & original, const FrameView & decoded)
{
  const auto layout = CommonLayout(original, decoded);
  if (!layout) {
    return std::nullopt;
  }
  // Samples per row (pixels times channels), which Sample() turns into byte offsets.
  const size_t samples = static_cast<size_t>(original.width) * layout->channels;
  double sum = 0.0;
  for (uint32_t y = 0; y < original.height; ++y) {
    for (size_t i = 0; i < samples; ++i) {
      const double d = static_cast<double>(Sample(original, *layout, y, i)) -
                       static_cast<double>(Sample(decoded, *layout, y, i));
      sum += d * d;
    }
  }
  // Identical frames have zero error, and the log of a division by zero is avoided by returning
  // infinity directly.
  if (sum == 0.0) {
    return std::numeric_limits<double>::infinity();
  }
  const double count = static_cast<double>(samples) * original.height;
  const double peak = layout->bytes_per_sample == 2 ? 65535.0 : 255.0;
  // For example, an 8-bit mean squared error of 1 gives 10 * log10(255 * 255) ≈ 48.13 dB.
  return 10.0 * std::log10(peak * peak / (sum / count));
}

double Percentile(std::vector<double> values, double percent)
{
  if (values.empty()) {
    return 0.0;
  }
  // Nearest rank: for 5 values at 90 percent, ceil(4.5) = 5 gives index 4; a rank below 1 picks
  // index 0, and a rank past the end picks the last value.
  const double rank = std::ceil(percent / 100.0 * static_cast<double>(values.size()));
  const size_t index = std::min(rank < 1.0 ? 0 : static_cast<size_t>(rank) - 1, values.size() - 1);
  // Linear time: the monitor takes percentiles of a whole run's values every second.
  std::nth_element(values.begin(), values.begin() + index, values.end());
  // nth_element reordered only the local copy, so the caller's vector is left unchanged.
  return values[index];
}

std::vector<uint8_t> ComparisonPicture(
  const FrameView & original, const FrameView & decoded, double amplify, uint32_t * width,
  uint32_t * height)
{
  const auto layout = CommonLayout(original, decoded);
  if (!layout) {
    return {};
  }
  const uint32_t w = original.width;
  const uint32_t h = original.height;
  *width = 3 * w;
  *height = h;
  // Three panels side by side, each pixel 3 bytes, so 9 * w * h bytes in all.
  std::vector<uint8_t> out(static_cast<size_t>(3) * w * h * 3);

  // 16-bit frames: the original's largest value becomes white in both halves.
  double scale = 1.0;
  if (layout->bytes_per_sample == 2) {
    // Starting at 1 keeps the scale finite when the original is all zero.
    uint32_t top = 1;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        // 16-bit layouts have one channel, so the pixel index `x` is also the sample index.
        top = std::max(top, Sample(original, *layout, y, x));
      }
    }
    scale = 255.0 / top;
  }
  // A 16-bit difference is brought to 8-bit range; for example, 257 with amplify 1 gives 1.
  const double diff_scale = layout->bytes_per_sample == 2 ? amplify * 255.0 / 65535.0 : amplify;
  // Rounds to the nearest value and clamps, so 254.6 becomes 255 and a negative value becomes 0.
  auto to8 = [](double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };

  for (uint32_t y = 0; y < h; ++y) {
    // Each output row is 3 * w pixels of 3 bytes, which is 9 * w bytes.
    uint8_t * row = out.data() + static_cast<size_t>(y) * w * 9;
    for (uint32_t x = 0; x < w; ++x) {
      for (uint32_t c = 0; c < 3; ++c) {
        // Channel c of the RGB output; gray frames repeat their one sample.
        uint32_t source_c = layout->channels == 1 ? 0 : (layout->bgr ? 2 - c : c);
        const size_t i = static_cast<size_t>(x) * layout->channels + source_c;
        const double o = Sample(original, *layout, y, i);
        const double d = Sample(decoded, *layout, y, i);
        // Original, decoded and difference panels start at x offsets 0, w and 2w.
        row[3 * x + c] = to8(o * scale);
        row[3 * (w + x) + c] = to8(d * scale);
        row[3 * (2 * w + x) + c] = to8(std::abs(o - d) * diff_scale);
      }
    }
  }
  return out;
}

const std::vector<ColourStop> & DepthColourMap()
{
  // Dark violet near, through blue, green and yellow, to red far: hue alone tells distance.
  static const std::vector<ColourStop> stops = {
    {0.0, 68, 1, 84},
    {0.25, 49, 104, 142},
    {0.5, 33, 165, 133},
    {0.75, 200, 210, 40},
    {1.0, 220, 50, 32}};
  // The function-local static is built on the first call and shared by every caller.
  return stops;
}

namespace
{

void MapDepth(uint32_t value, uint32_t near, uint32_t far, uint8_t * rgb)
{
  // Zero means no measurement and is black, whatever `near` and `far` are.
  if (value == 0) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  const auto & stops = DepthColourMap();
  // Position on the map; the divisor is at least 1, so near == far does not divide by zero. For
  // example, near 500, far 4500 and value 1500 give t = 0.25.
  const double t =
    std::clamp((static_cast<double>(value) - near) / std::max<double>(1.0, far - near), 0.0, 1.0);
  // Finds the first stop at or past t, starting at 1 so that stops[i - 1] exists; t = 0.25 stops
  // at i = 1 with f = 1, giving exactly the second stop's colour.
  size_t i = 1;
  while (i + 1 < stops.size() && stops[i].position < t) {
    ++i;
  }
  const ColourStop & a = stops[i - 1];
  const ColourStop & b = stops[i];
  const double f = (t - a.position) / (b.position - a.position);
  // Interpolating between two byte values stays within 0..255; the +0.5 rounds.
  rgb[0] = static_cast<uint8_t>(a.r + f * (b.r - a.r) + 0.5);
  rgb[1] = static_cast<uint8_t>(a.g + f * (b.g - a.g) + 0.5);
  rgb[2] = static_cast<uint8_t>(a.b + f * (b.b - a.b) + 0.5);
}

}  // namespace

std::optional<DashboardViews> RenderDashboardViews(
  const FrameView & original, const FrameView & decoded, double amplify, uint32_t max_width)
{
  const auto layout = CommonLayout(original, decoded);
  // CommonLayout accepts zero-sized frames, but the reduction below needs at least one pixel.
  if (!layout || original.width == 0 || original.height == 0) {
    return std::nullopt;
  }
  DashboardViews views;
  views.depth = layout->bytes_per_sample == 2;
  const uint32_t limit = std::max(1u, max_width);
  // Rounds up the ratio; for example, width 1920 with max_width 640 gives 3, and 1921 gives 4. A
  // max_width of 0 is treated as 1.
  const uint32_t r = std::max(1u, (original.width + limit - 1) / limit);
  views.reduction = r;
  // Whole blocks only: right and bottom pixels that do not fill an r x r block are left out.
  const uint32_t w = original.width / r;
  const uint32_t h = original.height / r;
  // A frame shorter than the factor, such as 1920x2 reduced by 3, leaves no whole row.
  if (w == 0 || h == 0) {
    return std::nullopt;
  }
  if (views.depth) {
    // The range comes from the original's non-zero samples only; decoded values outside it clamp
    // to the map's ends.
    uint32_t near = std::numeric_limits<uint32_t>::max();
    uint32_t far = 0;
    for (uint32_t y = 0; y < original.height; ++y) {
      for (uint32_t x = 0; x < original.width; ++x) {
        const uint32_t v = Sample(original, *layout, y, x);
        if (v != 0) {
          near = std::min(near, v);
          far = std::max(far, v);
        }
      }
    }
    // An all-zero original leaves near at its start value, so it is reported as 0.
    views.depth_near = far == 0 ? 0 : near;
    views.depth_far = far;
  }
  for (RgbPicture * p : {&views.original, &views.decoded, &views.difference}) {
    p->width = w;
    p->height = h;
    p->rgb.assign(static_cast<size_t>(w) * h * 3, 0);
  }
  auto to8 = [](double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
  // Number of frame pixels averaged into each view pixel.
  const double area = static_cast<double>(r) * r;
  for (uint32_t vy = 0; vy < h; ++vy) {
    for (uint32_t vx = 0; vx < w; ++vx) {
      double o_sum[3] = {0, 0, 0};
      double d_sum[3] = {0, 0, 0};
      double diff_max[3] = {0, 0, 0};
      for (uint32_t y = vy * r; y < (vy + 1) * r; ++y) {
        for (uint32_t x = vx * r; x < (vx + 1) * r; ++x) {
          uint8_t o_rgb[3];
          uint8_t d_rgb[3];
          if (views.depth) {
            const uint32_t o = Sample(original, *layout, y, x);
            const uint32_t d = Sample(decoded, *layout, y, x);
            MapDepth(o, views.depth_near, views.depth_far, o_rgb);
            MapDepth(d, views.depth_near, views.depth_far, d_rgb);
            // Depth differences are in raw sample units, the same for all three channels, so they
            // show as gray.
            const double diff = std::abs(static_cast<double>(o) - d) * amplify;
            for (int c = 0; c < 3; ++c) {
              diff_max[c] = std::max(diff_max[c], diff);
            }
          } else {
            for (uint32_t c = 0; c < 3; ++c) {
              // Channel c of the RGB view; gray frames repeat their one sample.
              const uint32_t source_c = layout->channels == 1 ? 0 : (layout->bgr ? 2 - c : c);
              const size_t i = static_cast<size_t>(x) * layout->channels + source_c;
              o_rgb[c] = static_cast<uint8_t>(Sample(original, *layout, y, i));
              d_rgb[c] = static_cast<uint8_t>(Sample(decoded, *layout, y, i));
              // Keeps the block's largest difference rather than the mean, so one differing pixel
              // still shows.
              diff_max[c] =
                std::max(diff_max[c], std::abs(static_cast<double>(o_rgb[c]) - d_rgb[c]) * amplify);
            }
          }
          for (int c = 0; c < 3; ++c) {
            o_sum[c] += o_rgb[c];
            d_sum[c] += d_rgb[c];
          }
        }
      }
      // Offset of the view pixel in the packed RGB rows.
      const size_t at = (static_cast<size_t>(vy) * w + vx) * 3;
      for (int c = 0; c < 3; ++c) {
        views.original.rgb[at + c] = to8(o_sum[c] / area);
        views.decoded.rgb[at + c] = to8(d_sum[c] / area);
        views.difference.rgb[at + c] = to8(diff_max[c]);
      }
    }
  }
  return views;
}

}  // namespace kestrova_h264_tools
