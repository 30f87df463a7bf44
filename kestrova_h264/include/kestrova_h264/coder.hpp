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

// The coding library in one include: the configuration error, the pixel formats, both coder
// classes, the H.264 stream scanning, and the receiver reports and congestion control of a link.
// GStreamer's headers are not pulled in; code that works with GStreamer objects itself includes
// kestrova_h264/gst_ptr.hpp.

#ifndef KESTROVA_H264__CODER_HPP_
#define KESTROVA_H264__CODER_HPP_

#include "kestrova_h264/config_error.hpp"
#include "kestrova_h264/format.hpp"
#include "kestrova_h264/h264_scan.hpp"
#include "kestrova_h264/rate_controller.hpp"
#include "kestrova_h264/receiver_stats.hpp"
#include "kestrova_h264/video_decoder.hpp"
#include "kestrova_h264/video_encoder.hpp"

#endif  // KESTROVA_H264__CODER_HPP_
