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

// The link benchmark's landscape, camera path, moving discs, frame tag and masked PSNR. Only
// integer hashing and arithmetic that is the same in every process of one build: the sending
// and the receiving host must render identical frames.

#include "link_scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace kestrova_h264_tools
{
namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr uint8_t kTagWhite = 235;
constexpr uint8_t kTagBlack = 20;
// Least difference of the references' levels for a tag to count as readable.
constexpr double kTagMinContrast = 60.0;

uint32_t Hash(int32_t x, int32_t y, uint32_t seed)
{
  uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(x) * 0x85EBCA77u ^
               static_cast<uint32_t>(y) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

double Lattice(int32_t x, int32_t y, uint32_t seed)
{
  return Hash(x, y, seed) * (1.0 / 4294967296.0);
}

// Smoothly interpolated lattice values: 0..1, features about one lattice cell wide.
double ValueNoise(double x, double y, uint32_t seed)
{
  const double xf = std::floor(x);
  const double yf = std::floor(y);
  const auto xi = static_cast<int32_t>(xf);
  const auto yi = static_cast<int32_t>(yf);
  const double u = x - xf;
  const double v = y - yf;
  const double su = u * u * (3.0 - 2.0 * u);
  const double sv = v * v * (3.0 - 2.0 * v);
  const double top = Lattice(xi, yi, seed) * (1.0 - su) + Lattice(xi + 1, yi, seed) * su;
  const double bottom = Lattice(xi, yi + 1, seed) * (1.0 - su) + Lattice(xi + 1, yi + 1, seed) * su;
  return top * (1.0 - sv) + bottom * sv;
}

// Fractal sum of `octaves` noise layers, each half the wavelength and amplitude of the one
// before; 0..1.
double Fractal(double x, double y, uint32_t seed, int octaves, double wavelength)
{
  double sum = 0.0;
  double amplitude = 1.0;
  double total = 0.0;
  for (int octave = 0; octave < octaves; ++octave) {
    sum += amplitude * ValueNoise(x / wavelength, y / wavelength, seed + 101u * octave);
    total += amplitude;
    amplitude *= 0.5;
    wavelength *= 0.5;
  }
  return sum / total;
}

struct Colour
{
  double r;
  double g;
  double b;
};

Colour Mix(const Colour & a, const Colour & b, double t)
{
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Terrain colour by height (0..1), and how much of it is vegetation (0..1).
Colour TerrainColour(double height, double * vegetation)
{
  static const Colour kDeep{18, 46, 98};
  static const Colour kShallow{40, 104, 150};
  static const Colour kSand{196, 182, 128};
  static const Colour kGrass{86, 132, 46};
  static const Colour kForest{34, 82, 34};
  static const Colour kRock{116, 104, 92};
  static const Colour kSnow{236, 238, 244};
  *vegetation = 0.0;
  if (height < 0.40) {
    return Mix(kDeep, kShallow, (height - 0.25) / 0.15);
  }
  if (height < 0.43) {
    return Mix(kShallow, kSand, (height - 0.40) / 0.03);
  }
  if (height < 0.47) {
    *vegetation = (height - 0.43) / 0.04;
    return Mix(kSand, kGrass, *vegetation);
  }
  if (height < 0.60) {
    *vegetation = 1.0;
    return Mix(kGrass, kForest, (height - 0.47) / 0.13);
  }
  if (height < 0.68) {
    *vegetation = 1.0 - (height - 0.60) / 0.08;
    return Mix(kForest, kRock, (height - 0.60) / 0.08);
  }
  return Mix(kRock, kSnow, (height - 0.76) / 0.06);
}

uint8_t Byte(double value)
{
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

uint8_t Crc8(uint32_t value)
{
  uint8_t crc = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    crc ^= static_cast<uint8_t>(value >> shift);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
  }
  return crc;
}

// The tag's 36 block levels in reading order (row after row): true for white.
std::vector<bool> TagBlocks(uint64_t index)
{
  const auto value = static_cast<uint32_t>(index % FrameTag::kIndexModulo);
  const uint32_t crc = Crc8(value);
  std::vector<bool> blocks{true, false};
  for (int bit = FrameTag::kIndexBits - 1; bit >= 0; --bit) {
    blocks.push_back(((value >> bit) & 1u) != 0);
  }
  for (int bit = 7; bit >= 0; --bit) {
    blocks.push_back(((crc >> bit) & 1u) != 0);
  }
  blocks.push_back(false);
  blocks.push_back(true);
  return blocks;
}

using Disc = LinkScene::Disc;

std::vector<Disc> Discs(uint32_t seed)
{
  static const Colour kColours[] = {{214, 48, 40}, {238, 200, 52}, {52, 96, 210}, {240, 240, 236}};
  std::vector<Disc> discs;
  for (int k = 0; k < 4; ++k) {
    const auto h = [&](int salt) { return Lattice(k, salt, seed + 7u); };
    discs.push_back(
      {0.025 + 0.01 * k, 400.0 + 400.0 * h(1), 350.0 + 350.0 * h(2), 2.0 * kPi * h(3),
       2.0 * kPi * h(4), kColours[k].r, kColours[k].g, kColours[k].b});
  }
  return discs;
}

void DrawDisc(
  const Disc & disc, uint64_t index, uint32_t width, uint32_t height, uint8_t * rgb, uint32_t step)
{
  const double t = static_cast<double>(index);
  const double r = disc.radius * height;
  const double cx = width * (0.5 + 0.4 * std::sin(2.0 * kPi * t / disc.period_x + disc.phase_x));
  const double cy = height * (0.5 + 0.35 * std::sin(2.0 * kPi * t / disc.period_y + disc.phase_y));
  const auto x0 = static_cast<int64_t>(std::max(0.0, std::floor(cx - r)));
  const auto x1 = static_cast<int64_t>(std::min<double>(width - 1, std::ceil(cx + r)));
  const auto y0 = static_cast<int64_t>(std::max(0.0, std::floor(cy - r)));
  const auto y1 = static_cast<int64_t>(std::min<double>(height - 1, std::ceil(cy + r)));
  for (int64_t y = y0; y <= y1; ++y) {
    uint8_t * row = rgb + y * step;
    for (int64_t x = x0; x <= x1; ++x) {
      // Lit from the upper left: brightest off-centre, darker towards the rim.
      const double dx = (x + 0.5 - cx) / r;
      const double dy = (y + 0.5 - cy) / r;
      const double d2 = dx * dx + dy * dy;
      if (d2 >= 1.0) {
        continue;
      }
      const double lx = dx + 0.35;
      const double ly = dy + 0.35;
      const double light = 0.45 + 0.55 * std::max(0.0, 1.0 - (lx * lx + ly * ly) * 0.8);
      uint8_t * p = row + x * 3;
      p[0] = Byte(disc.red * light);
      p[1] = Byte(disc.green * light);
      p[2] = Byte(disc.blue * light);
    }
  }
}

}  // namespace

PixelRect FrameTag::Area()
{
  return {0, 0, kColumns * kBlock, kRows * kBlock};
}

void FrameTag::Draw(uint64_t index, uint8_t * rgb, uint32_t step)
{
  const std::vector<bool> blocks = TagBlocks(index);
  for (uint32_t b = 0; b < blocks.size(); ++b) {
    const uint8_t level = blocks[b] ? kTagWhite : kTagBlack;
    const uint32_t bx = (b % kColumns) * kBlock;
    const uint32_t by = (b / kColumns) * kBlock;
    for (uint32_t y = by; y < by + kBlock; ++y) {
      std::fill_n(rgb + y * step + bx * 3, kBlock * 3, level);
    }
  }
}

std::optional<uint64_t> FrameTag::Read(
  const uint8_t * rgb, uint32_t width, uint32_t height, uint32_t step)
{
  const PixelRect area = Area();
  if (width < area.width || height < area.height || step < width * 3) {
    return std::nullopt;
  }
  // Mean level of each block's inner half: its edges carry the coding's ringing.
  std::vector<double> levels;
  for (uint32_t b = 0; b < kColumns * kRows; ++b) {
    const uint32_t bx = (b % kColumns) * kBlock;
    const uint32_t by = (b / kColumns) * kBlock;
    uint64_t sum = 0;
    for (uint32_t y = by + kBlock / 4; y < by + kBlock * 3 / 4; ++y) {
      const uint8_t * p = rgb + y * step + (bx + kBlock / 4) * 3;
      for (uint32_t i = 0; i < kBlock / 2 * 3; ++i) {
        sum += p[i];
      }
    }
    levels.push_back(static_cast<double>(sum) / (kBlock / 2 * kBlock / 2 * 3));
  }
  const double white = (levels[0] + levels.back()) / 2.0;
  const double black = (levels[1] + levels[levels.size() - 2]) / 2.0;
  if (white - black < kTagMinContrast) {
    return std::nullopt;
  }
  const double threshold = (white + black) / 2.0;
  uint32_t value = 0;
  for (uint32_t bit = 0; bit < kIndexBits; ++bit) {
    value = (value << 1) | (levels[2 + bit] > threshold ? 1u : 0u);
  }
  uint32_t crc = 0;
  for (uint32_t bit = 0; bit < 8; ++bit) {
    crc = (crc << 1) | (levels[2 + kIndexBits + bit] > threshold ? 1u : 0u);
  }
  if (crc != Crc8(value)) {
    return std::nullopt;
  }
  return value;
}

LinkScene::LinkScene(uint32_t width, uint32_t height, uint32_t seed, double detail)
: width_(width), height_(height), texture_width_(2 * width), texture_height_(2 * height)
{
  discs_ = Discs(seed);
  const PixelRect tag = FrameTag::Area();
  if (width < tag.width || height < tag.height || width % 2 != 0 || height % 2 != 0) {
    throw std::invalid_argument(
      "link scene: a frame of " + std::to_string(width) + "x" + std::to_string(height) +
      " cannot carry the frame tag (even sizes of at least " + std::to_string(tag.width) + "x" +
      std::to_string(tag.height) + ")");
  }
  if (!(detail >= 0.0 && detail <= 4.0)) {
    throw std::invalid_argument(
      "link scene: detail " + std::to_string(detail) + " is outside 0 to 4");
  }
  // Feature sizes follow the frame's height, so that every size looks alike.
  const double scale = height / 720.0;
  const uint32_t tw = texture_width_;
  const uint32_t th = texture_height_;
  std::vector<float> relief(static_cast<size_t>(tw) * th);
  for (uint32_t y = 0; y < th; ++y) {
    for (uint32_t x = 0; x < tw; ++x) {
      // Stretched a little so that values reach the water and the snow.
      const double h = Fractal(x, y, seed, 4, 420.0 * scale);
      relief[static_cast<size_t>(y) * tw + x] = static_cast<float>((h - 0.5) * 1.7 + 0.5);
    }
  }
  texture_.resize(static_cast<size_t>(tw) * th * 3);
  for (uint32_t y = 0; y < th; ++y) {
    for (uint32_t x = 0; x < tw; ++x) {
      const size_t at = static_cast<size_t>(y) * tw + x;
      const double h = relief[at];
      double vegetation = 0.0;
      Colour c = TerrainColour(h, &vegetation);
      if (h >= 0.40) {
        // Hill shading from the upper left, from the height's slope.
        const uint32_t xl = x > 0 ? x - 1 : x;
        const uint32_t xr = x + 1 < tw ? x + 1 : x;
        const uint32_t yu = y > 0 ? y - 1 : y;
        const uint32_t yd = y + 1 < th ? y + 1 : y;
        const double dx = relief[static_cast<size_t>(y) * tw + xr] - relief[y * tw + xl];
        const double dy = relief[static_cast<size_t>(yd) * tw + x] - relief[yu * tw + x];
        const double shade = std::clamp(1.0 - 60.0 * scale * (dx + dy), 0.55, 1.45);
        // Foliage: fine texture where things grow, a faint grain on rock and sand.
        const double leaves = Fractal(x, y, seed + 17u, 2, 8.0 * scale) - 0.5;
        const double grain = 1.0 + detail * leaves * (0.25 + 0.6 * vegetation);
        c = {c.r * shade * grain, c.g * shade * grain, c.b * shade * grain};
      } else {
        const double ripple = Fractal(x, y * 3.0, seed + 29u, 2, 24.0 * scale) - 0.5;
        c = {c.r * (1.0 + 0.25 * ripple), c.g * (1.0 + 0.25 * ripple), c.b * (1.0 + 0.2 * ripple)};
      }
      uint8_t * p = &texture_[at * 3];
      p[0] = Byte(c.r);
      p[1] = Byte(c.g);
      p[2] = Byte(c.b);
    }
  }
}

void LinkScene::Render(uint64_t index, std::vector<uint8_t> & rgb) const
{
  rgb.resize(static_cast<size_t>(width_) * height_ * 3);
  Render(index, rgb.data(), width_ * 3);
}

void LinkScene::Render(uint64_t index, uint8_t * rgb, uint32_t step) const
{
  // The camera: a slow closed path over the texture, in whole pixels. A crop at a fractional
  // position would have to be resampled, and the sharpness of a resampled picture changes with
  // the fraction from frame to frame, which costs an encoder more than any real detail.
  const double t = static_cast<double>(index);
  const double margin_x = (texture_width_ - width_) / 2.0;
  const double margin_y = (texture_height_ - height_) / 2.0;
  const auto left = static_cast<uint32_t>(
    std::lround(margin_x + (margin_x - 1.0) * std::sin(2.0 * kPi * t / 1400.0)));
  const auto top = static_cast<uint32_t>(
    std::lround(margin_y + (margin_y - 1.0) * std::sin(2.0 * kPi * t / 1000.0 + 1.0)));
  const size_t texture_step = static_cast<size_t>(texture_width_) * 3;
  for (uint32_t y = 0; y < height_; ++y) {
    std::copy_n(
      texture_.data() + (top + y) * texture_step + static_cast<size_t>(left) * 3, width_ * 3,
      rgb + static_cast<size_t>(y) * step);
  }
  for (const Disc & disc : discs_) {
    DrawDisc(disc, index, width_, height_, rgb, step);
  }
  FrameTag::Draw(index, rgb, step);
}

std::optional<double> PsnrRgbOutside(
  const uint8_t * a, uint32_t step_a, const uint8_t * b, uint32_t step_b, uint32_t width,
  uint32_t height, const PixelRect & excluded)
{
  uint64_t squared = 0;
  uint64_t samples = 0;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t * pa = a + static_cast<size_t>(y) * step_a;
    const uint8_t * pb = b + static_cast<size_t>(y) * step_b;
    const bool in_rows = y >= excluded.y && y < excluded.y + excluded.height;
    for (uint32_t x = 0; x < width; ++x) {
      if (in_rows && x >= excluded.x && x < excluded.x + excluded.width) {
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        const int32_t d = pa[x * 3 + c] - pb[x * 3 + c];
        squared += static_cast<uint64_t>(d * d);
      }
      samples += 3;
    }
  }
  if (samples == 0) {
    return std::nullopt;
  }
  if (squared == 0) {
    return std::numeric_limits<double>::infinity();
  }
  const double mse = static_cast<double>(squared) / static_cast<double>(samples);
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace kestrova_h264_tools
