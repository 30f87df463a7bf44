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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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
  // The encoding element and how its bitrate is set (FindEncoder).
  ElementPtr encoder;
  BitrateControl bitrate;
  bool bits_per_second = false;
  // Row layout of the frames the pipeline reads; row_bytes is 0 when the caps do not describe a
  // single-plane raw video frame, and frames are then pushed unchanged.
  detail::RowLayout layout;
  // Bytes of one packed frame of the size and format the encoder was built for.
  std::size_t frame_bytes = 0;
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

// The element named "encoder", else the first element (depth first) whose class names a video
// encoder.
ElementPtr FindEncoder(const detail::CoderPipeline & pipeline)
{
  ElementPtr named = pipeline.FindByName("encoder");
  if (named || !GST_IS_BIN(pipeline.pipeline())) {
    return named;
  }
  ElementPtr found;
  GstIterator * it = gst_bin_iterate_recurse(GST_BIN(pipeline.pipeline()));
  GValue item = G_VALUE_INIT;
  bool done = false;
  while (!done) {
    switch (gst_iterator_next(it, &item)) {
      case GST_ITERATOR_OK: {
        auto * element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory * factory = gst_element_get_factory(element);
        const char * klass = factory != nullptr ? gst_element_factory_get_metadata(
                                                    factory, GST_ELEMENT_METADATA_KLASS) :
                                                  nullptr;
        // The iterator goes from sink to source; the last match is the first in the pipeline.
        if (
          klass != nullptr && std::strstr(klass, "Encoder") != nullptr &&
          std::strstr(klass, "Video") != nullptr) {
          found.reset(GST_ELEMENT(gst_object_ref(element)));
        }
        g_value_reset(&item);
        break;
      }
      case GST_ITERATOR_RESYNC:
        gst_iterator_resync(it);
        found.reset();
        break;
      default:
        done = true;
        break;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return found;
}

// The nick of an enum property's current value ("cbr"), empty when there is no such property.
std::string EnumNick(GstElement * element, const char * property)
{
  GParamSpec * property_info = g_object_class_find_property(G_OBJECT_GET_CLASS(element), property);
  if (property_info == nullptr || !G_IS_PARAM_SPEC_ENUM(property_info)) {
    return "";
  }
  gint value = 0;
  g_object_get(element, property, &value, nullptr);
  GEnumValue * entry = g_enum_get_value(G_PARAM_SPEC_ENUM(property_info)->enum_class, value);
  return entry != nullptr ? entry->value_nick : "";
}

// Whether the element's bitrate can follow a target, and in which unit it is given.
BitrateControl DescribeBitrate(GstElement * element, bool * bits_per_second)
{
  BitrateControl control;
  if (element == nullptr) {
    control.reason = "the pipeline has no element named \"encoder\" nor a video encoder";
    return control;
  }
  GstElementFactory * factory = gst_element_get_factory(element);
  control.element = factory != nullptr ? GST_OBJECT_NAME(factory) : GST_OBJECT_NAME(element);
  GParamSpec * property_info = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "bitrate");
  if (property_info == nullptr || (property_info->flags & G_PARAM_WRITABLE) == 0) {
    control.reason = control.element + " has no bitrate property";
    return control;
  }
  if ((property_info->flags & GST_PARAM_MUTABLE_PLAYING) == 0) {
    control.reason = control.element + "'s bitrate cannot change while it runs";
    return control;
  }
  const std::string pass = EnumNick(element, "pass");
  if (control.element == "x264enc" && (pass == "quant" || pass == "qual")) {
    control.reason =
      "x264enc pass=" + pass +
      (pass == "quant" ? " keeps a constant quantizer (lossless gray frames do so on "
                         "purpose)" :
                         " keeps a constant quality") +
      " and ignores its bitrate; pass=cbr follows it, as gst-adaptive.yaml's RGB "
      "encoder does";
    return control;
  }
  if (EnumNick(element, "rate-control") == "off") {
    control.reason = control.element +
                     " rate-control=off ignores its bitrate (use "
                     "rate-control=bitrate)";
    return control;
  }
  // GStreamer's encoders mostly take kbit/s; those in bit/s say so in the property's text.
  const char * blurb = g_param_spec_get_blurb(property_info);
  const std::string text = blurb != nullptr ? blurb : "";
  *bits_per_second =
    text.find("kbit") == std::string::npos && text.find("kbps") == std::string::npos &&
    (text.find("bits per second") != std::string::npos || text.find("bit/s") != std::string::npos ||
     text.find("bps") != std::string::npos);
  GValue value = G_VALUE_INIT;
  g_value_init(&value, property_info->value_type);
  g_object_get_property(G_OBJECT(element), "bitrate", &value);
  GValue as_double = G_VALUE_INIT;
  g_value_init(&as_double, G_TYPE_DOUBLE);
  if (g_value_transform(&value, &as_double)) {
    control.initial_kbps = g_value_get_double(&as_double) / (*bits_per_second ? 1000.0 : 1.0);
  }
  g_value_unset(&as_double);
  g_value_unset(&value);
  control.adjustable = true;
  return control;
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
  impl_->frame_bytes = width > 0 && height > 0 ?
                         static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                           (format == Format::RGB ? 3 : 1) :
                         0;
  impl_->encoder = FindEncoder(impl_->pipeline);
  impl_->bitrate = DescribeBitrate(impl_->encoder.get(), &impl_->bits_per_second);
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

void VideoEncoder::PushFrame(
  const std::uint8_t * data, std::uint32_t size, std::shared_ptr<const void> owner)
{
  impl_->pipeline.Push(data, size, impl_->layout, owner);
}

bool VideoEncoder::WarmUp(int frames, std::chrono::milliseconds timeout)
{
  if (frames < 1 || impl_->frame_bytes == 0) {
    return false;
  }
  // Mid-grey frames; their content does not matter, only that every element has seen frames of
  // the real size and format.
  const std::vector<std::vector<std::uint8_t>> grey(
    static_cast<std::size_t>(frames), std::vector<std::uint8_t>(impl_->frame_bytes, 128));
  const bool warmed = impl_->pipeline.WarmUp(grey, impl_->layout, timeout);
  // The next frame starts the stream afresh, with the parameter sets, and refers to none of the
  // warm-up frames, which no decoder has seen.
  RequestKeyFrame();
  return warmed;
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

BitrateControl VideoEncoder::Bitrate() const
{
  return impl_->bitrate;
}

bool VideoEncoder::SetBitrate(double kbps)
{
  if (!impl_->bitrate.adjustable || !std::isfinite(kbps)) {
    return false;
  }
  GstElement * element = impl_->encoder.get();
  // Looked up again rather than kept: the class owns it, and this runs a few times a second.
  GParamSpec * property_info = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "bitrate");
  // Within what every integer property type holds; the property's own range comes next.
  const double wanted =
    std::clamp(impl_->bits_per_second ? kbps * 1000.0 : kbps, 0.0, 2147483647.0);
  GValue as_double = G_VALUE_INIT;
  g_value_init(&as_double, G_TYPE_DOUBLE);
  g_value_set_double(&as_double, std::round(wanted));
  GValue value = G_VALUE_INIT;
  g_value_init(&value, property_info->value_type);
  // Validation clamps the value to the property's range before it is set.
  bool set = false;
  if (g_value_transform(&as_double, &value)) {
    g_param_value_validate(property_info, &value);
    g_object_set_property(G_OBJECT(element), "bitrate", &value);
    set = true;
  }
  g_value_unset(&value);
  g_value_unset(&as_double);
  return set;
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
