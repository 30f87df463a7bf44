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

// Encoding 8-bit RGB pictures as JPEG (libturbojpeg) for the monitor's dashboard.

#ifndef JPEG_WRITER_HPP_
#define JPEG_WRITER_HPP_

#include <cstdint>
#include <vector>

#include "frame_stats.hpp"

namespace kestrova_h264_tools
{

/// `picture` as a baseline JPEG of the given quality (1..100). Throws std::runtime_error with
/// libturbojpeg's reason on failure.
std::vector<uint8_t> EncodeJpeg(const RgbPicture & picture, int quality);

}  // namespace kestrova_h264_tools

#endif  // JPEG_WRITER_HPP_
