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

// Shared support of the programs' process tests (program_support.hpp).

#include "program_support.hpp"

#include <algorithm>
#include <string>

#include "frames.hpp"
#include "private_config.hpp"

namespace kestrova_h264
{
namespace test
{

EtcConfig Profile(const std::string & file_name)
{
  return EtcConfig::File(std::string(KESTROVA_PROFILE_DIR) + "/" + file_name);
}

int ProcessTestMain(int argc, char ** argv)
{
  return kestrova_h264_testing::ProcessTestMain(argc, argv, &EnterPrivateConfigDir);
}

sensor_msgs::msg::Image MakeImage(
  const std::string & encoding, uint32_t width, uint32_t height, uint32_t bytes_per_pixel, int t,
  uint32_t step)
{
  sensor_msgs::msg::Image image;
  image.header.frame_id = "cam";
  image.header.stamp.sec = t;
  image.header.stamp.nanosec = 1000u * static_cast<uint32_t>(t);
  image.encoding = encoding;
  image.width = width;
  image.height = height;
  const uint32_t row = width * bytes_per_pixel;
  image.step = step == 0 ? row : step;
  image.data.assign(static_cast<size_t>(image.step) * height, 0xEE);
  if (row > 0 && height > 0) {
    const auto pixels = SceneFrame(
      static_cast<int>(width), static_cast<int>(height), static_cast<int>(bytes_per_pixel), t);
    for (uint32_t y = 0; y < height; ++y) {
      std::copy_n(
        pixels.begin() + static_cast<std::ptrdiff_t>(y) * row, row,
        image.data.begin() + static_cast<std::ptrdiff_t>(y) * image.step);
    }
  }
  return image;
}

}  // namespace test
}  // namespace kestrova_h264
