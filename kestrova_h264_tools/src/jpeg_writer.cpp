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

// JPEG through libturbojpeg: a compressor per call, so the dashboard's HTTP thread and tests can
// encode without sharing state.

#include "jpeg_writer.hpp"

#include <turbojpeg.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace kestrova_h264_tools
{

std::vector<uint8_t> EncodeJpeg(const RgbPicture & picture, int quality)
{
  if (
    picture.width == 0 || picture.height == 0 ||
    picture.rgb.size() < static_cast<size_t>(picture.width) * picture.height * 3) {
    throw std::runtime_error("JPEG: the picture is empty or shorter than its size");
  }
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), &tjDestroy);
  if (!handle) {
    throw std::runtime_error(
      std::string("JPEG: cannot start the compressor: ") + tjGetErrorStr2(nullptr));
  }
  unsigned char * jpeg = nullptr;  // allocated by tjCompress2, released with tjFree
  unsigned long size = 0;          // NOLINT(runtime/int): libturbojpeg's type
  const int rc = tjCompress2(
    handle.get(), picture.rgb.data(), static_cast<int>(picture.width), 0,
    static_cast<int>(picture.height), TJPF_RGB, &jpeg, &size, TJSAMP_420, quality, TJFLAG_FASTDCT);
  std::unique_ptr<unsigned char, void (*)(unsigned char *)> owned(jpeg, &tjFree);
  if (rc != 0) {
    throw std::runtime_error(std::string("JPEG: ") + tjGetErrorStr2(handle.get()));
  }
  return std::vector<uint8_t>(owned.get(), owned.get() + size);
}

}  // namespace kestrova_h264_tools
