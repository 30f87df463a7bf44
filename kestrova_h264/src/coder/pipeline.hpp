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


// Pieces shared by VideoEncoder and VideoDecoder: reading the configuration, building the
// pipeline from a description, pushing frames and delivering samples through the hand-off.

#ifndef CODER__PIPELINE_HPP_
#define CODER__PIPELINE_HPP_

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kestrova_h264
{
namespace detail
{

/// Reads the pipeline description template stored under `key` in kConfigPath.
/// Throws ConfigError naming the file and the key.
std::string LoadDescription(const char * key);

/// Replaces the template's single "%s" with `caps` and each "%%" with "%". A template without
/// "%s" is used as written. Any other conversion, a second "%s" or a lone '%' throws
/// ConfigError for `key`: the text is never handed to a printf-style formatter.
std::string CompleteDescription(
  const std::string & templ, const std::string & caps, const char * key);

/// The pipeline of a coder object and its two required elements; one reference each.
struct Endpoints
{
  GstElement * pipeline = nullptr;
  GstElement * input = nullptr;
  GstElement * output = nullptr;
};

/// Builds the pipeline of `key` once with `caps` and discards it, which loads its plug-ins.
/// Silent; every failure is ignored.
void PreloadDescription(const char * key, const std::string & caps);

/// Prints the description and parses it. A description that gives no pipeline prints
/// "Bad source\n" and ends the process with status 1.
GstElement * ParseOrExit(const std::string & description);

/// The element called `name` in the pipeline (one reference), or null.
GstElement * FindByName(GstElement * pipeline, const char * name);

/// Looks up "input" (must be an appsrc), then "output" (must be an appsink). A failed check
/// prints "<owner>: <check> failed" on standard error and ends the process with status 1.
void LookUpEndpoints(Endpoints & endpoints, const char * owner);

/// Sets "emit-signals" and "sync" on the appsink and connects `handler` to "new-sample".
void ConnectSink(GstElement * output, GCallback handler, gpointer user_data);

/// Stops the pipeline, removes the bus handler (WatchBus) and releases input, output and
/// pipeline, in that order.
void StopAndRelease(Endpoints endpoints);

/// Queries the pipeline state with a 1 us timeout; prints "get pipeline state failed\n" when
/// the query fails.
int QueryState(GstElement * pipeline);

/// Layout of single-plane raw frames: packed row length and the row stride GStreamer uses.
struct RowLayout
{
  std::size_t rows = 0;
  std::size_t row_bytes = 0;  // 0: not a single-plane format with whole-byte pixels
  std::size_t gst_stride = 0;
};
RowLayout SinglePlaneLayout(const GstCaps * caps);

/// The caller-owned objects of the frame hand-off.
struct Handoff
{
  std::vector<std::uint8_t> * data;
  std::condition_variable * cv;
  std::mutex * mutex;
  int * cv_ready;
};

/// What a coder object shares with its pipeline's threads: the hand-off, which pushed frame a
/// sample must belong to in order to be handed over, and the pipeline's health. The coder object
/// owns it; it lives until the pipeline is stopped and the bus handler removed.
struct StreamState
{
  StreamState(const Handoff & handoff_objects, GstClockTime duration)
  : handoff(handoff_objects), frame_duration(duration) {}

  const Handoff handoff;
  // Timestamp step between pushes: a frame's index is its PTS divided by this.
  const GstClockTime frame_duration;
  // Index of the last push (written by the coder object's thread only), and of the frame whose
  // sample is handed over (-1: none).
  std::atomic<std::int64_t> last_pushed{-1};
  std::atomic<std::int64_t> awaited{-1};
  // A constant by which the pipeline moves timestamps, learnt from the samples (under the
  // hand-off mutex).
  std::int64_t pts_shift = 0;
  // Samples not handed over because their frame was abandoned or replaced.
  std::atomic<std::uint64_t> late{0};
  // The pipeline has posted an error (set under the hand-off mutex, so a waiter sees it).
  std::atomic<bool> failed{false};
  mutable std::mutex error_mutex;
  std::string error;  // the first error's text, under error_mutex
};

/// Installs a handler that sees every message of the pipeline's bus on the posting thread:
/// an error is recorded in `state` (which wakes the hand-off's waiter), and every message is
/// then dropped, so the bus never accumulates them while nothing dispatches it.
void WatchBus(GstElement * pipeline, StreamState * state);
/// Removes that handler; call after the pipeline has been set to the null state.
void UnwatchBus(GstElement * pipeline);
/// The recorded error text ("" when none).
std::string ErrorText(const StreamState & state);

/// Timestamp of frame 0. Encoders that may reorder frames (x264enc) move timestamps below
/// 1000 hours up to it; starting there, they leave them as they are.
inline constexpr GstClockTime kFirstPts = GstClockTime{1000} * 3600 * GST_SECOND;

/// Copies `size` bytes into a new buffer, stamps it with the next frame index of `state`, makes
/// that index the awaited one, and pushes it into the appsrc. When `layout` is known and `size`
/// is rows times a row step of at least row_bytes, the rows are re-laid with GStreamer's stride.
/// Nothing is pushed into a failed pipeline, nor while the appsrc still holds several
/// unconsumed frames (a pipeline that has stopped consuming must not make the queue grow).
void PushFrameBytes(
  GstElement * input, const std::uint8_t * data, std::uint32_t size, const RowLayout & layout,
  StreamState & state);

/// Pulls one sample from the appsink. When it belongs to the awaited frame it is handed over:
/// under the mutex one is added to the ready flag and the vector's content replaced, then the
/// waiter is notified after unlocking. Raw video samples are copied packed (rows without
/// padding). Other samples are counted as late. A sample whose buffer cannot be read is
/// skipped. Always returns GST_FLOW_OK.
GstFlowReturn DeliverSample(GstAppSink * sink, StreamState & state);

}  // namespace detail
}  // namespace kestrova_h264

#endif  // CODER__PIPELINE_HPP_
