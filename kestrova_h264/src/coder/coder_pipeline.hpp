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

// The pipeline of a VideoEncoder or VideoDecoder and everything both do with it: building it
// from a description, watching its bus, pushing frames stamped with their index, handing the
// samples of the awaited frame over to the caller, and stopping and releasing it. Each coder
// class owns one through its private implementation.

#ifndef CODER__CODER_PIPELINE_HPP_
#define CODER__CODER_PIPELINE_HPP_

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame_layout.hpp"
#include "kestrova_h264/gst_ptr.hpp"

namespace kestrova_h264
{
namespace detail
{

/// Initializes GStreamer and registers this library's own elements (rgbtoi420), so that every
/// description may name them. Any number of calls, from any thread.
void InitGstreamer();

/// The caller-owned objects of the frame hand-off.
struct Handoff
{
  std::vector<std::uint8_t> * data;
  std::condition_variable * cv;
  std::mutex * mutex;
  int * cv_ready;
};

/// Timestamp of frame 0. Encoders that may reorder frames (x264enc) move timestamps below
/// 1000 hours up to it; starting there, they leave them as they are.
inline constexpr GstClockTime kFirstPts = GstClockTime{1000} * 3600 * GST_SECOND;

/// One coder object's pipeline with its "input" appsrc and "output" appsink, one reference
/// each. The pipeline's threads share with it the hand-off, which pushed frame a sample must
/// belong to in order to be handed over, and the pipeline's health.
class CoderPipeline
{
public:
  /// Prints `description` and parses it; a description that gives no pipeline prints
  /// "Bad source\n" and ends the process with status 1. Looks up "input" (must be an appsrc),
  /// then "output" (must be an appsink); a failed check prints "<owner>: <check> failed" on
  /// standard error and ends the process with status 1. Then watches the bus and connects the
  /// appsink; the pipeline starts with Play. `frame_duration` is the timestamp step between
  /// pushes.
  CoderPipeline(
    const std::string & description, const char * owner, const Handoff & handoff,
    GstClockTime frame_duration);
  /// Stops the pipeline, removes the bus handler and releases the elements.
  ~CoderPipeline();

  CoderPipeline(const CoderPipeline &) = delete;
  CoderPipeline & operator=(const CoderPipeline &) = delete;

  /// The pipeline and its two required elements (borrowed).
  GstElement * pipeline() const { return pipeline_.get(); }
  GstElement * input() const { return input_.get(); }
  GstElement * output() const { return output_.get(); }
  /// The element called `name` (a new reference), or null; a description of a single element
  /// has no children to find.
  ElementPtr FindByName(const char * name) const;

  /// Sets the pipeline playing.
  void Play();
  /// Sets the pipeline to the null state, which resets every element and empties the appsrc
  /// queue; no streaming thread runs once it returns.
  void Stop();
  /// Forgets a recorded failure and its text; only while stopped, so that no sample races it.
  void ClearFailure();

  /// Puts `size` bytes into a new buffer laid out for `layout` (FrameBuffer: read in place
  /// while `owner`, when given, keeps them alive, else copied), stamps it with
  /// the next frame index, makes that index the awaited one and pushes it into the appsrc.
  /// Nothing is pushed into a failed pipeline, nor while the appsrc still holds several
  /// unconsumed frames (a pipeline that has stopped consuming must not make the queue grow).
  /// False when the frame was not pushed.
  bool Push(
    const std::uint8_t * data, std::uint32_t size, const RowLayout & layout,
    const std::shared_ptr<const void> & owner = nullptr);
  /// No frame is awaited any more: a sample of the last push is counted as late.
  void Abandon();
  /// Pushes `frames` one at a time, each once the sample of the one before has been handed
  /// over, then forgets them: the ready count goes back to 0 and no frame is awaited. A
  /// pipeline warmed up this way has its buffers, threads and negotiated formats before its
  /// first real frame. False when a frame could not be pushed, the pipeline failed, or a sample
  /// did not come before `timeout` (the frames after it are then not pushed).
  bool WarmUp(
    const std::vector<std::vector<std::uint8_t>> & frames, const RowLayout & layout,
    std::chrono::milliseconds timeout);
  /// Samples not handed over because their frame was abandoned or replaced.
  std::uint64_t Late() const;
  /// The pipeline has posted an error. Any thread.
  bool Failed() const;
  /// The first error's text ("<element>: <message> (<last line of the debug text>)"), "" when
  /// none.
  std::string Error() const;
  /// Queries the pipeline state with a 1 us timeout; prints "get pipeline state failed\n" when
  /// the query fails.
  int State() const;

private:
  // Pulls the sample and hands it over when it belongs to the awaited frame: under the mutex one
  // is added to the ready flag and the vector's content replaced, then the waiter is notified
  // after unlocking. Raw video is copied packed, or swapped in when it was converted into lent
  // memory. Other samples are counted as late; one whose buffer cannot be read is skipped.
  // Always GST_FLOW_OK.
  static GstFlowReturn on_new_sample(GstAppSink * sink, gpointer user_data);
  // Sees every message of the bus on the posting thread: an error is recorded (which wakes the
  // hand-off's waiter), and every message is then dropped, so the bus never accumulates them
  // while nothing dispatches it.
  static GstBusSyncReply on_bus_message(GstBus * bus, GstMessage * message, gpointer user_data);

  // Streaming thread, through a kestrovaconvert that feeds the appsink directly: a buffer over
  // lent_ (resized to `size`) when `pts` is the awaited frame's, else null (the element then
  // takes one of its own). The converter writes into lent_ on the streaming thread, which then
  // hands the sample over on the same thread: by swapping lent_ with the caller's vector, so
  // that the two stay distinct memories and the caller never sees the converter writing. A
  // buffer may outlive its frame (the appsink keeps its last sample), but nothing reads or
  // writes through it once it has been handed over, and its release touches no memory.
  static GstBuffer * LendFrame(void * user_data, GstClockTime pts, gsize size);

  void LendToConverter();
  void RecordError(const std::string & text);
  bool HandOverRawVideo(GstSample * sample, GstBuffer * buffer, GstClockTime pts);
  // `learn`: a timestamp of no push may teach the pipeline's shift (samples); without it, such a
  // timestamp is not the awaited frame's.
  bool IsAwaited(GstClockTime pts, bool learn = true);
  template <typename Fill>
  void HandOver(GstClockTime pts, Fill fill);

  ElementPtr pipeline_;
  ElementPtr input_;
  ElementPtr output_;

  const Handoff handoff_;
  // Timestamp step between pushes: a frame's index is its PTS divided by this.
  const GstClockTime frame_duration_;
  // Index of the last push (written by the coder object's thread only), and of the frame whose
  // sample is handed over (-1: none).
  std::atomic<std::int64_t> last_pushed_{-1};
  std::atomic<std::int64_t> awaited_{-1};
  // A constant by which the pipeline moves timestamps, learnt from the samples (under the
  // hand-off mutex).
  std::int64_t pts_shift_ = 0;
  std::atomic<std::uint64_t> late_{0};
  // Set under the hand-off mutex, so that a waiter sees it.
  std::atomic<bool> failed_{false};
  // The memory lent to the converter (under the hand-off mutex but for its pixels); empty
  // until a kestrovaconvert that feeds the appsink directly converts into it.
  std::vector<std::uint8_t> lent_;
  mutable std::mutex error_mutex_;
  std::string error_;  // under error_mutex_
};

}  // namespace detail
}  // namespace kestrova_h264

#endif  // CODER__CODER_PIPELINE_HPP_
