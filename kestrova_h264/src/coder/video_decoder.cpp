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

// VideoDecoder (kestrova_h264/video_decoder.hpp): the decoder pipeline of the configuration
// file, the caps reports of its "decoder" element, and the reference chain of what went in.

#include "kestrova_h264/video_decoder.hpp"

#include <gst/app/gstappsrc.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "coder_pipeline.hpp"
#include "config.hpp"
#include "kestrova_h264/h264_scan.hpp"
#include "uniform_stream.hpp"

namespace kestrova_h264
{

namespace
{

constexpr char kDecoderKey[] = "decoder_pipeline";

// Tells standard error that the pipeline was restarted, at most once a second (a stream of bad
// data can break the pipeline on many frames), with the number of restarts since the last line.
void ReportRestart(const std::string & error)
{
  static std::mutex mutex;
  static std::chrono::steady_clock::time_point last_report;
  static unsigned long unreported = 0;  // NOLINT(runtime/int)
  std::lock_guard<std::mutex> lock(mutex);
  ++unreported;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_report < std::chrono::seconds(1)) {
    return;
  }
  g_printerr(
    "VideoDecoder: the pipeline stopped: %s; restarted it (%lu restart%s since the last "
    "report)\n",
    error.c_str(), unreported, unreported == 1 ? "" : "s");
  last_report = now;
  unreported = 0;
}

// The chain of a stream whose framing the caps of "input" declare (stream-format, and an avcC
// in codec_data with its length size and parameter sets); undecided without such caps.
ReferenceChain DeclaredChain(GstElement * input)
{
  const CapsPtr caps(gst_app_src_get_caps(GST_APP_SRC(input)));
  if (!caps) {
    return ReferenceChain{};
  }
  // Everything below belongs to the caps.
  const GstStructure * structure =
    gst_caps_get_size(caps.get()) != 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
  const gchar * stream_format =
    structure != nullptr ? gst_structure_get_string(structure, "stream-format") : nullptr;
  const GValue * codec_value =
    structure != nullptr ? gst_structure_get_value(structure, "codec_data") : nullptr;
  GstBuffer * codec_data = codec_value != nullptr && GST_VALUE_HOLDS_BUFFER(codec_value) ?
                             gst_value_get_buffer(codec_value) :
                             nullptr;
  GstMapInfo map{};
  const bool mapped = codec_data != nullptr && gst_buffer_map(codec_data, &map, GST_MAP_READ);
  ReferenceChain chain(FramingFromCaps(
    stream_format != nullptr ? stream_format : "", mapped ? map.data : nullptr,
    mapped ? map.size : 0));
  if (mapped) {
    chain.LearnCodecData(map.data, map.size);
    gst_buffer_unmap(codec_data, &map);
  }
  return chain;
}

}  // namespace

struct VideoDecoder::Impl
{
  Impl(const std::string & description, const detail::Handoff & handoff);
  // Disconnects the caps handler and removes the bus watch; the members then stop the pipeline
  // and release the elements.
  ~Impl();

  Impl(const Impl &) = delete;
  Impl & operator=(const Impl &) = delete;

  // The "src" pad of the decoder element (a new reference), or null.
  PadPtr DecoderPad() const;

  static void on_caps_changed(GstPad * pad, GParamSpec * pspec, gpointer user_data);
  static gboolean on_source_message(GstBus * bus, GstMessage * message, gpointer user_data);

  // The optional element named "decoder"; declared before the pipeline, so that it is released
  // after the pipeline has stopped.
  ElementPtr decoder;
  detail::CoderPipeline pipeline;
  gulong caps_handler = 0;
  guint bus_watch = 0;

  // The caps members, written by the caps handler on a streaming thread while the node may read
  // them; under caps_mutex.
  mutable std::mutex caps_mutex;
  int width = 0;
  int height = 0;
  std::string pad_type;
  std::string format;

  // Every frame since a keyframe has gone into the pipeline (coder thread only).
  ReferenceChain chain;
  bool references_complete = false;
};

VideoDecoder::Impl::Impl(const std::string & description, const detail::Handoff & handoff)
// Encoded frames carry no rate; any fixed step gives each push its own timestamp.
: pipeline(description, "VideoDecoder", handoff, GST_SECOND / 30)
{
  // The element named "decoder" is optional; without it (or without a static "src" pad) the
  // caps members are simply never set.
  decoder = pipeline.FindByName("decoder");
  if (const PadPtr pad = DecoderPad()) {
    caps_handler =
      g_signal_connect(pad.get(), "notify::caps", G_CALLBACK(&Impl::on_caps_changed), this);
  }
  chain = DeclaredChain(pipeline.input());
  const BusPtr bus(gst_element_get_bus(pipeline.pipeline()));
  bus_watch = gst_bus_add_watch(bus.get(), &Impl::on_source_message, this);
}

VideoDecoder::Impl::~Impl()
{
  // The caps handler is disconnected first: stopping the pipeline clears the pad's caps, which
  // would otherwise report "No width/height available" from inside the destructor.
  if (caps_handler != 0) {
    if (const PadPtr pad = DecoderPad()) {
      g_signal_handler_disconnect(pad.get(), caps_handler);
    }
  }
  // The watch holds a reference to the bus and keeps its messages queued; nothing dispatches
  // it, so it is removed here rather than left behind with a dangling user pointer.
  if (bus_watch != 0) {
    const BusPtr bus(gst_element_get_bus(pipeline.pipeline()));
    gst_bus_remove_watch(bus.get());
  }
}

PadPtr VideoDecoder::Impl::DecoderPad() const
{
  return PadPtr(decoder ? gst_element_get_static_pad(decoder.get(), "src") : nullptr);
}

void VideoDecoder::Preload()
{
  detail::PreloadDescription(kDecoderKey, "video/x-raw, format=(string)RGB");
}

VideoDecoder::VideoDecoder(
  std::vector<std::uint8_t> * data, Format format, std::condition_variable * cv, std::mutex * mutex,
  int * cv_ready)
{
  const char * caps = nullptr;
  switch (format) {
    case Format::RGB:
      caps = "video/x-raw, format=(string)RGB";
      break;
    case Format::GRAY:
      caps = "video/x-raw, format=(string)GRAY8";
      break;
    default:
      throw std::invalid_argument(
        "VideoDecoder: unknown Format value " + std::to_string(static_cast<int>(format)));
  }
  impl_ = std::make_unique<Impl>(
    detail::ConfiguredDescription(kDecoderKey, caps), detail::Handoff{data, cv, mutex, cv_ready});
  impl_->pipeline.Play();
}

VideoDecoder::~VideoDecoder()
{
  g_print("free sources\n");
  // impl_ goes next: handlers first, then the pipeline is stopped and released.
}

void VideoDecoder::PushFrame(const std::uint8_t * data, std::uint32_t size)
{
  PushFrame(data, size, nullptr);
}

void VideoDecoder::PushFrame(
  const std::uint8_t * data, std::uint32_t size, std::shared_ptr<const void> owner)
{
  Impl & d = *impl_;
  // An error (for example a corrupt sequence header that the decoder cannot negotiate) has
  // stopped the pipeline for good: every later frame would be lost. It is restarted instead;
  // decoding resumes at the next keyframe. Callers that want to report it call Restart first.
  if (d.pipeline.Failed()) {
    const std::string error = d.pipeline.Error();
    if (Restart()) {
      ReportRestart(error);
    }
  }
  if (!d.pipeline.Push(data, size, detail::RowLayout{}, owner)) {
    d.references_complete = false;  // refused: the frames after it lack a reference
    return;
  }
  if (!d.chain.Record(data, size)) {
    d.references_complete = false;  // a frame it refers to never came
  }
  // Only a chain already broken needs the keyframe scan.
  if (!d.references_complete && d.chain.IsKeyFrame(data, size)) {
    d.references_complete = true;
  }
}

bool VideoDecoder::CanDecode(const std::uint8_t * data, std::size_t size)
{
  Impl & d = *impl_;
  if (d.references_complete) {
    if (d.chain.Continues(data, size)) {
      return true;
    }
    d.references_complete = false;
  }
  return d.chain.IsKeyFrame(data, size);
}

bool VideoDecoder::Restart()
{
  Impl & d = *impl_;
  if (!d.pipeline.Failed()) {
    return false;
  }
  // The null state resets every element and empties the appsrc queue. It also clears the
  // decoder's caps, which is not a new frame size: the caps handler does not see it, and the
  // last known size stays until the next keyframe.
  const PadPtr pad = d.caps_handler != 0 ? d.DecoderPad() : nullptr;
  if (pad) {
    g_signal_handler_block(pad.get(), d.caps_handler);
  }
  d.pipeline.Stop();
  if (pad) {
    g_signal_handler_unblock(pad.get(), d.caps_handler);
  }
  // No streaming thread runs now: the state can be reset without the hand-off mutex racing a
  // sample.
  d.pipeline.ClearFailure();
  d.references_complete = false;
  d.chain.Reset();
  d.pipeline.Play();
  return true;
}

bool VideoDecoder::WarmUp(int width, int height, int frames, std::chrono::milliseconds timeout)
{
  Impl & d = *impl_;
  // The warm-up stream is a byte stream; a pipeline told to expect length-prefixed units would
  // misread it.
  if (d.chain.framing().kind == NalFraming::kLengthPrefixed) {
    return false;
  }
  const std::vector<std::vector<std::uint8_t>> units =
    detail::UniformPictureStream(width, height, frames);
  if (units.empty()) {
    return false;
  }
  // Pushed past the reference chain, which therefore learns nothing from it (neither its
  // framing nor its parameter sets): the real stream starts from its own keyframe.
  const bool warmed = d.pipeline.WarmUp(units, detail::RowLayout{}, timeout);
  d.references_complete = false;
  return warmed;
}

bool VideoDecoder::NeedsKeyFrame() const
{
  return !impl_->references_complete;
}

void VideoDecoder::AbandonFrame()
{
  impl_->pipeline.Abandon();
}

std::uint64_t VideoDecoder::LateSamples() const
{
  return impl_->pipeline.Late();
}

bool VideoDecoder::Failed() const
{
  return impl_->pipeline.Failed();
}

std::string VideoDecoder::Error() const
{
  return impl_->pipeline.Error();
}

int VideoDecoder::GetState()
{
  return impl_->pipeline.State();
}

int VideoDecoder::GetWidth() const
{
  std::lock_guard<std::mutex> lock(impl_->caps_mutex);
  return impl_->width;
}

int VideoDecoder::GetHeight() const
{
  std::lock_guard<std::mutex> lock(impl_->caps_mutex);
  return impl_->height;
}

std::string VideoDecoder::GetPadType() const
{
  std::lock_guard<std::mutex> lock(impl_->caps_mutex);
  return impl_->pad_type;
}

std::string VideoDecoder::GetFormat() const
{
  std::lock_guard<std::mutex> lock(impl_->caps_mutex);
  return impl_->format;
}

void VideoDecoder::Impl::on_caps_changed(GstPad * pad, GParamSpec * /*pspec*/, gpointer user_data)
{
  auto * self = static_cast<Impl *>(user_data);
  GstCaps * caps_ref = nullptr;
  // "caps" is read with a new reference.
  g_object_get(pad, "caps", &caps_ref, nullptr);
  const CapsPtr caps(caps_ref);

  const GstStructure * structure =
    (caps && gst_caps_get_size(caps.get()) != 0) ? gst_caps_get_structure(caps.get(), 0) : nullptr;
  int width = 0;
  int height = 0;
  if (
    structure != nullptr && gst_structure_get_int(structure, "width", &width) &&
    gst_structure_get_int(structure, "height", &height)) {
    // Caps without a string "format" leave the format empty rather than keeping an old one.
    const gchar * format = gst_structure_get_string(structure, "format");
    {
      std::lock_guard<std::mutex> lock(self->caps_mutex);
      self->pad_type = gst_structure_get_name(structure);
      self->format = format != nullptr ? format : "";
      self->width = width;
      self->height = height;
    }
    g_print("Video Resolution: %dx%d\n", width, height);
  } else {
    g_print("No width/height available\n");
  }
}

gboolean VideoDecoder::Impl::on_source_message(
  GstBus * /*bus*/, GstMessage * message, gpointer /*user_data*/)
{
  const GstMessageType type = GST_MESSAGE_TYPE(message);
  g_print("on_source_message is called, type is 0x%X\n", static_cast<unsigned>(type));
  if (type == GST_MESSAGE_EOS) {
    g_print("The source got dry\n");
  } else if (type == GST_MESSAGE_ERROR) {
    g_print("Received error\n");
  }
  return TRUE;
}

}  // namespace kestrova_h264
