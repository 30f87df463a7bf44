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

// A coder object's pipeline: construction checks, bus, pushes and sample hand-over
// (coder_pipeline.hpp).

#include "coder_pipeline.hpp"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rgb_to_i420.hpp"
#include "video_convert.hpp"

namespace kestrova_h264
{
namespace detail
{

void InitGstreamer()
{
  gst_init(nullptr, nullptr);
  RegisterRgbToI420();
  RegisterVideoConvert();
}

namespace
{

// Ends the process with status 1 after an unusable pipeline description. The calling thread is
// one of many (the middleware's, GStreamer's) that keep running: static destructors and exit
// handlers would tear down what they still use, so the process ends without them, once its
// output is flushed.
[[noreturn]] void ExitOnBadPipeline()
{
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

[[noreturn]] void FailCheck(const char * owner, const char * check)
{
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s failed\n", owner, check);
  ExitOnBadPipeline();
}

ElementPtr ParseOrExit(const std::string & description)
{
  g_print("%s\n", description.c_str());
  ElementPtr pipeline = SinkElement(gst_parse_launch(description.c_str(), nullptr));
  if (!pipeline) {
    g_print("Bad source\n");
    ExitOnBadPipeline();
  }
  return pipeline;
}

}  // namespace

CoderPipeline::CoderPipeline(
  const std::string & description, const char * owner, const Handoff & handoff,
  GstClockTime frame_duration)
: handoff_(handoff), frame_duration_(frame_duration)
{
  InitGstreamer();
  pipeline_ = ParseOrExit(description);
  input_ = FindByName("input");
  if (!input_) {
    FailCheck(owner, "input_");
  }
  if (!GST_IS_APP_SRC(input_.get())) {
    FailCheck(owner, "GST_IS_APP_SRC(input_)");
  }
  output_ = FindByName("output");
  if (!output_) {
    FailCheck(owner, "output_");
  }
  if (!GST_IS_APP_SINK(output_.get())) {
    FailCheck(owner, "GST_IS_APP_SINK(output_)");
  }
  // The bus reference from gst_element_get_bus is released at once; the handler stays with the
  // bus, which the pipeline keeps.
  BusPtr bus(gst_element_get_bus(pipeline_.get()));
  gst_bus_set_sync_handler(bus.get(), &CoderPipeline::on_bus_message, this, nullptr);
  g_object_set(output_.get(), "emit-signals", TRUE, "sync", FALSE, nullptr);
  g_signal_connect(output_.get(), "new-sample", G_CALLBACK(&CoderPipeline::on_new_sample), this);
  LendToConverter();
}

// A decoder's frames are converted to the images' format last. When that converter is this
// library's and feeds the appsink directly, the sample's buffer is the converter's: it converts
// into memory lent from here, which is then handed over without a copy (2.6 MiB a 720p RGB
// frame).
void CoderPipeline::LendToConverter()
{
  PadPtr sink_pad(gst_element_get_static_pad(output_.get(), "sink"));
  PadPtr peer(sink_pad ? gst_pad_get_peer(sink_pad.get()) : nullptr);
  ElementPtr upstream(peer ? gst_pad_get_parent_element(peer.get()) : nullptr);
  SetOutputBufferProvider(upstream.get(), &CoderPipeline::LendFrame, this);
}

CoderPipeline::~CoderPipeline()
{
  Stop();
  // The streaming threads have stopped: no handler can run any more with this object.
  BusPtr bus(gst_element_get_bus(pipeline_.get()));
  if (bus) {
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
  }
  // The members release input, output and pipeline.
}

ElementPtr CoderPipeline::FindByName(const char * name) const
{
  // A description of a single element parses to that element, not to a bin.
  return ElementPtr(
    GST_IS_BIN(pipeline_.get()) ? gst_bin_get_by_name(GST_BIN(pipeline_.get()), name) : nullptr);
}

void CoderPipeline::Play()
{
  gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
}

void CoderPipeline::Stop()
{
  gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

void CoderPipeline::ClearFailure()
{
  {
    std::lock_guard<std::mutex> lock(error_mutex_);
    error_.clear();
  }
  failed_ = false;
}

bool CoderPipeline::Push(
  const std::uint8_t * data, std::uint32_t size, const RowLayout & layout,
  const std::shared_ptr<const void> & owner)
{
  // Frames a healthy pipeline has not taken yet; the node waits for each frame, so more than a
  // handful means the pipeline has stopped consuming.
  constexpr guint64 kMaxQueuedFrames = 4;
  if (
    (data == nullptr && size != 0) || failed_ ||
    gst_app_src_get_current_level_buffers(GST_APP_SRC(input_.get())) >= kMaxQueuedFrames) {
    return false;
  }
  BufferPtr buffer = FrameBuffer(data, size, layout, owner);
  if (!buffer) {
    return false;
  }
  const std::int64_t index = last_pushed_ + 1;
  GST_BUFFER_PTS(buffer.get()) = kFirstPts + static_cast<GstClockTime>(index) * frame_duration_;
  GST_BUFFER_DURATION(buffer.get()) = frame_duration_;
  last_pushed_ = index;
  awaited_ = index;
  // gst_app_src_push_buffer takes the buffer over.
  gst_app_src_push_buffer(GST_APP_SRC(input_.get()), buffer.release());
  return true;
}

void CoderPipeline::Abandon()
{
  awaited_ = -1;
}

bool CoderPipeline::WarmUp(
  const std::vector<std::vector<std::uint8_t>> & frames, const RowLayout & layout,
  std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool all_came = true;
  for (const std::vector<std::uint8_t> & frame : frames) {
    {
      std::lock_guard<std::mutex> lock(*handoff_.mutex);
      *handoff_.cv_ready = 0;
    }
    if (!Push(frame.data(), static_cast<std::uint32_t>(frame.size()), layout)) {
      all_came = false;
      break;
    }
    std::unique_lock<std::mutex> lock(*handoff_.mutex);
    const bool came = handoff_.cv->wait_until(
      lock, deadline, [this] { return *handoff_.cv_ready > 0 || failed_.load(); });
    if (!came || failed_) {
      all_came = false;
      break;
    }
  }
  // What came, or still comes, of these frames is nobody's: a straggler counts as late.
  Abandon();
  std::lock_guard<std::mutex> lock(*handoff_.mutex);
  *handoff_.cv_ready = 0;
  return all_came;
}

std::uint64_t CoderPipeline::Late() const
{
  return late_;
}

bool CoderPipeline::Failed() const
{
  return failed_;
}

std::string CoderPipeline::Error() const
{
  std::lock_guard<std::mutex> lock(error_mutex_);
  return error_;
}

int CoderPipeline::State() const
{
  GstState state = GST_STATE_VOID_PENDING;
  if (gst_element_get_state(pipeline_.get(), &state, nullptr, 1000) == GST_STATE_CHANGE_FAILURE) {
    g_print("get pipeline state failed\n");
  }
  return state;
}

GstBusSyncReply CoderPipeline::on_bus_message(
  GstBus * /*bus*/, GstMessage * message, gpointer user_data)
{
  auto * self = static_cast<CoderPipeline *>(user_data);
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && !self->failed_.load()) {
    // "<element>: <message> (<last line of the debug text>)", e.g. "x264enc0: Can not
    // initialize x264 encoder. (gstx264enc.c(1855): gst_x264_enc_init_encoder ...)".
    self->RecordError(DescribeGstMessage(message, DebugDetail::kLastLine));
  }
  // A sync handler that drops a message owns it. Left alive, every message would keep its
  // source element, and with it the whole pipeline, alive after the coder is gone.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

void CoderPipeline::RecordError(const std::string & text)
{
  {
    std::lock_guard<std::mutex> lock(error_mutex_);
    if (error_.empty()) {
      error_ = text;
    }
  }
  {
    // Set under the hand-off mutex: a waiter tests the flag in its predicate under it, so the
    // wake-up below cannot fall between its test and its sleep.
    std::lock_guard<std::mutex> lock(*handoff_.mutex);
    failed_ = true;
  }
  handoff_.cv->notify_all();
}

// Under the hand-off mutex: whether a sample stamped `pts` belongs to the awaited frame.
bool CoderPipeline::IsAwaited(GstClockTime pts, bool learn)
{
  const std::int64_t awaited = awaited_.load();
  if (awaited < 0) {
    return false;
  }
  if (!GST_CLOCK_TIME_IS_VALID(pts) || frame_duration_ == 0) {
    return learn;
  }
  const auto duration = static_cast<std::int64_t>(frame_duration_);
  const std::int64_t offset =
    static_cast<std::int64_t>(pts) - static_cast<std::int64_t>(kFirstPts) - pts_shift_;
  // The nearest frame index, also below zero.
  const std::int64_t index =
    offset >= 0 ? (offset + duration / 2) / duration : -((-offset + duration / 2) / duration);
  if (index < 0 || index > last_pushed_.load()) {
    if (!learn) {
      return false;
    }
    // No push had this timestamp: the pipeline moves timestamps by a constant. It is learnt
    // from this sample, taken for the awaited frame's.
    pts_shift_ =
      static_cast<std::int64_t>(pts) - static_cast<std::int64_t>(kFirstPts) - awaited * duration;
    return true;
  }
  return index == awaited;
}

// Hands a sample over when it belongs to the awaited frame: under the hand-off mutex one more
// in the ready flag and the vector given to `fill`, which puts the frame in it; the waiter is
// notified after unlocking. Any other sample is counted as late and touches nothing.
template <typename Fill>
void CoderPipeline::HandOver(GstClockTime pts, Fill fill)
{
  {
    std::lock_guard<std::mutex> lock(*handoff_.mutex);
    if (!IsAwaited(pts)) {
      ++late_;
      return;
    }
    ++*handoff_.cv_ready;
    fill(*handoff_.data);
  }
  handoff_.cv->notify_one();
}

GstBuffer * CoderPipeline::LendFrame(void * user_data, GstClockTime pts, gsize size)
{
  auto * self = static_cast<CoderPipeline *>(user_data);
  std::lock_guard<std::mutex> lock(*self->handoff_.mutex);
  if (!self->IsAwaited(pts, false)) {
    return nullptr;
  }
  self->lent_.resize(size);
  return gst_buffer_new_wrapped_full(
    static_cast<GstMemoryFlags>(0), self->lent_.data(), size, 0, size, nullptr, nullptr);
}

GstFlowReturn CoderPipeline::on_new_sample(GstAppSink * sink, gpointer user_data)
{
  auto * self = static_cast<CoderPipeline *>(user_data);
  SamplePtr sample(gst_app_sink_pull_sample(sink));
  // The buffer belongs to the sample.
  GstBuffer * buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
  if (buffer == nullptr) {
    return GST_FLOW_OK;
  }
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (self->HandOverRawVideo(sample.get(), buffer, pts)) {
    return GST_FLOW_OK;
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    return GST_FLOW_OK;
  }
  self->HandOver(pts, [&](std::vector<std::uint8_t> & data) {
    data.resize(map.size);
    if (map.size != 0) {
      std::memcpy(data.data(), map.data, map.size);
    }
  });
  gst_buffer_unmap(buffer, &map);
  return GST_FLOW_OK;
}

// Raw video goes through a video frame map, which honours the row strides and plane offsets of
// any video meta on the buffer. False, touching nothing, for other samples and for formats with
// planes without a plain row layout.
bool CoderPipeline::HandOverRawVideo(GstSample * sample, GstBuffer * buffer, GstClockTime pts)
{
  GstVideoInfo info;
  GstCaps * caps = gst_sample_get_caps(sample);  // belongs to the sample
  if (
    caps == nullptr || gst_caps_get_size(caps) == 0 ||
    !gst_structure_has_name(gst_caps_get_structure(caps, 0), "video/x-raw") ||
    !gst_video_info_from_caps(&info, caps)) {
    return false;
  }
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
    return false;
  }
  std::size_t size = 0;
  const bool packed = PackedFrameSize(frame, &size);
  const auto * pixels = static_cast<const std::uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  if (packed) {
    HandOver(pts, [&](std::vector<std::uint8_t> & data) {
      // Converted into the lent memory, which holds exactly the packed frame: the caller's
      // vector and the lent one trade places.
      if (!lent_.empty() && pixels == lent_.data() && size == lent_.size()) {
        data.swap(lent_);
        return;
      }
      data.resize(size);
      CopyPacked(frame, data.data());
    });
  }
  gst_video_frame_unmap(&frame);
  return packed;
}

}  // namespace detail
}  // namespace kestrova_h264
