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

// The pixel formats of the raw frames a coder object takes or gives; its own header so that code
// naming a format needs neither coder class.

#ifndef KESTROVA_H264__FORMAT_HPP_
#define KESTROVA_H264__FORMAT_HPP_

#include <cstdint>

namespace kestrova_h264
{

/// Pixel format of a coder object's raw frames.
enum class Format : std::uint8_t {
  RGB = 0,   ///< 3 bytes per pixel, caps format RGB
  GRAY = 1,  ///< 1 byte per pixel, caps format GRAY8
};

}  // namespace kestrova_h264

#endif  // KESTROVA_H264__FORMAT_HPP_
