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

// The pixels of a screenshot of the dashboard, for the browser test: boxes of the page, the part
// of a box that a picture covers, and the statistics the test reads in them.

#ifndef DASHBOARD_SCREENSHOT_HPP_
#define DASHBOARD_SCREENSHOT_HPP_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kestrova_h264_tools::dashboard_test
{

// A box of the page, in screenshot pixels.
struct Box
{
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// The boxes of the three pictures.
struct PictureBoxes
{
  Box original;
  Box decoded;
  Box difference;
};

// The part of `box` that a picture of `aspect` (width / height) covers, centred.
inline Box Fitted(const Box & box, double aspect)
{
  if (!(aspect > 0.0)) {
    return box;
  }
  if (box.w / static_cast<double>(box.h) > aspect) {
    const int w = static_cast<int>(box.h * aspect);
    return Box{box.x + (box.w - w) / 2, box.y, w, box.h};
  }
  const int h = static_cast<int>(box.w / aspect);
  return Box{box.x, box.y + (box.h - h) / 2, box.w, h};
}

// A screenshot's RGB pixels, row by row.
struct Screenshot
{
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;

  const uint8_t * At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }

  // Mean and spread (standard deviation over all samples) of a box, inset by 2 pixels.
  void Stats(const Box & b, double * mean, double * spread) const
  {
    double sum = 0.0;
    double square = 0.0;
    size_t n = 0;
    for (int y = b.y + 2; y < b.y + b.h - 2; ++y) {
      for (int x = b.x + 2; x < b.x + b.w - 2; ++x) {
        for (int c = 0; c < 3; ++c) {
          const double v = At(x, y)[c];
          sum += v;
          square += v * v;
          ++n;
        }
      }
    }
    *mean = sum / n;
    *spread = std::sqrt(std::max(0.0, square / n - *mean * *mean));
  }

  // Mean absolute difference between two boxes of the same size.
  double Difference(const Box & a, const Box & b) const
  {
    double sum = 0.0;
    size_t n = 0;
    for (int y = 2; y < a.h - 2; ++y) {
      for (int x = 2; x < a.w - 2; ++x) {
        for (int c = 0; c < 3; ++c) {
          sum += std::abs(static_cast<int>(At(a.x + x, a.y + y)[c]) - At(b.x + x, b.y + y)[c]);
          ++n;
        }
      }
    }
    return sum / n;
  }

  // Pixels of a box for which `test(pixel)` holds.
  template <typename Test>
  size_t CountIf(const Box & b, Test test) const
  {
    size_t n = 0;
    for (int y = b.y; y < b.y + b.h; ++y) {
      for (int x = b.x; x < b.x + b.w; ++x) {
        n += test(At(x, y)) ? 1 : 0;
      }
    }
    return n;
  }

  // Pixels of a box within `tolerance` of a colour.
  size_t Count(const Box & b, int r, int g, int bl, int tolerance) const
  {
    return CountIf(b, [&](const uint8_t * p) {
      return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
             std::abs(p[2] - bl) <= tolerance;
    });
  }

  // Pixels of a box whose red, green and blue are clearly on (above 128) or off (below 64) as
  // `pattern` says ("110": red and green on, blue off).
  size_t Lit(const Box & b, const char * pattern) const
  {
    return CountIf(b, [&](const uint8_t * p) {
      for (int c = 0; c < 3; ++c) {
        if (pattern[c] == '1' ? p[c] <= 128 : p[c] >= 64) {
          return false;
        }
      }
      return true;
    });
  }

  // Pixels of a box that are clearly coloured (channels far apart).
  size_t Colourful(const Box & b) const
  {
    return CountIf(b, [](const uint8_t * p) {
      return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60;
    });
  }
};

}  // namespace kestrova_h264_tools::dashboard_test

#endif  // DASHBOARD_SCREENSHOT_HPP_
