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

// VideoEncoder (kestrova_h264/video_encoder.hpp): the encoder pipeline of the configuration file
// for frames of one size and pixel format, with the row layout its appsrc expects.

#include "kestrova_h264/video_encoder.hpp"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "coder_pipeline.hpp"
#include "config.hpp"

namespace kestrova_h264
{

struct VideoEncoder::Impl
{
  Impl(const std::string & description, const detail::Handoff & handoff, GstClockTime duration)
  : pipeline(description, "VideoEncoder", handoff, duration)
  {
  }

  detail::CoderPipeline pipeline;
  // Row layout of the frames the pipeline reads; row_bytes is 0 when the caps do not describe a
  // single-plane raw video frame, and frames are then pushed unchanged.
  detail::RowLayout layout;
};

namespace
{

// The layout of the caps the appsrc announces; when the description sets none on it, of
// `caps_text`, the caps of the frames, when they describe a real frame size.
detail::RowLayout InputLayout(GstElement * input, const char * caps_text, bool real_size)
{
  CapsPtr caps(gst_app_src_get_caps(GST_APP_SRC(input)));
  if (!caps && real_size) {
    caps.reset(gst_caps_from_string(caps_text));
  }
  return detail::SinglePlaneLayout(caps.get());
}

}  // namespace

void VideoEncoder::Preload()
{
  detail::PreloadDescription(
    "encoder_rgb_pipeline",
    "video/x-raw, width=64, height=48, format=(string)RGB, framerate=(fraction)10/1");
  detail::PreloadDescription(
    "encoder_gray_pipeline",
    "video/x-raw, width=64, height=48, format=(string)GRAY8, framerate=(fraction)10/1");
}

VideoEncoder::VideoEncoder(
  int width, int height, int framerate, Format format, std::vector<std::uint8_t> * data,
  std::condition_variable * cv, std::mutex * mutex, int * cv_ready)
{
  const char * key = nullptr;
  const char * caps_template = nullptr;
  switch (format) {
    case Format::RGB:
      key = "encoder_rgb_pipeline";
      caps_template =
        "video/x-raw, width=%d, height=%d, format=(string)RGB, "
        "framerate=(fraction)%d/1";
      break;
    case Format::GRAY:
      key = "encoder_gray_pipeline";
      caps_template =
        "video/x-raw, width=%d, height=%d, format=(string)GRAY8, "
        "framerate=(fraction)%d/1";
      break;
    default:
      throw std::invalid_argument(
        "VideoEncoder: unknown Format value " + std::to_string(static_cast<int>(format)));
  }
  const std::string description_template = detail::LoadDescription(key);

  // 128 bytes hold the longest possible text (107 characters, three times INT_MIN).
  char caps[128] = {};
  std::snprintf(caps, sizeof(caps), caps_template, width, height, framerate);

  // Each push is stamped with its index at the nominal frame rate, so that a sample names the
  // frame it came from.
  const GstClockTime duration =
    framerate > 0 ? gst_util_uint64_scale_int(GST_SECOND, 1, framerate) : GST_SECOND / 30;
  impl_ = std::make_unique<Impl>(
    detail::CompleteDescription(description_template, caps, key),
    detail::Handoff{data, cv, mutex, cv_ready}, duration);
  impl_->layout =
    InputLayout(impl_->pipeline.input(), caps, width > 0 && height > 0 && framerate >= 0);
  impl_->pipeline.Play();
}

VideoEncoder::~VideoEncoder()
{
  g_print("free sources");
  // impl_ goes next: its pipeline is stopped and released.
}

void VideoEncoder::PushFrame(const std::uint8_t * data, std::uint32_t size)
{
  impl_->pipeline.Push(data, size, impl_->layout);
}

int VideoEncoder::GetState()
{
  return impl_->pipeline.State();
}

void VideoEncoder::AbandonFrame()
{
  impl_->pipeline.Abandon();
}

std::uint64_t VideoEncoder::LateSamples() const
{
  return impl_->pipeline.Late();
}

void VideoEncoder::RequestKeyFrame()
{
  // Travels upstream from the appsink to the encoding element, which makes its next frame a
  // keyframe with its parameter sets. gst_element_send_event takes the event over.
  gst_element_send_event(
    impl_->pipeline.output(),
    gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

bool VideoEncoder::Failed() const
{
  return impl_->pipeline.Failed();
}

std::string VideoEncoder::Error() const
{
  return impl_->pipeline.Error();
}

}  // namespace kestrova_h264
