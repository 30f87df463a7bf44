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

// VideoEncoder: raw RGB or 8-bit gray frames in, H.264 access units out, through the GStreamer
// pipeline that the configuration file describes. No GStreamer type appears here: the pipeline
// and its callbacks live in the library.

#ifndef KESTROVA_H264__VIDEO_ENCODER_HPP_
#define KESTROVA_H264__VIDEO_ENCODER_HPP_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestrova_h264/config_error.hpp"
#include "kestrova_h264/format.hpp"

namespace kestrova_h264
{

/// What the pipeline's encoding element offers for following a target bitrate while it runs.
struct BitrateControl
{
  /// The element takes a new bitrate while playing and obeys it.
  bool adjustable = false;
  /// The encoding element's factory name ("x264enc"); empty when the pipeline has none.
  std::string element;
  /// Why the bitrate cannot be followed, for the log; empty when it can.
  std::string reason;
  /// The element's bitrate when the pipeline was built, kbit/s; 0 when unknown.
  double initial_kbps = 0.0;
};

/// Encodes raw RGB or 8-bit gray frames to H.264 through the pipeline under
/// `encoder_rgb_pipeline` or `encoder_gray_pipeline` of kConfigPath.
///
/// What follows holds for VideoDecoder as well.
///
/// Frame hand-off: for every sample of the last pushed frame that reaches the appsink "output",
/// a GStreamer streaming thread locks `*mutex`, adds one to `*cv_ready`, replaces `*data` with
/// the sample's bytes, unlocks, then calls `cv->notify_one()`. The four hand-off objects belong
/// to the caller and must outlive the coder object.
///
/// Frame identity: each push carries its index in its timestamp (PTS = 1000 h + index x frame
/// duration). A sample whose timestamp names an earlier push, or that arrives after the caller
/// gave up on its frame (AbandonFrame), is not handed over but counted (LateSamples), so a late
/// result is never taken for the current frame. Samples without a timestamp count as the last
/// push's, and a pipeline that moves all timestamps by a constant is followed. Pipelines must
/// otherwise keep buffer timestamps from "input" to "output".
///
/// Pipeline health: the pipeline's bus is watched from the thread that posts on it. An error
/// marks the pipeline failed (Failed, Error) and wakes a caller waiting on `*cv`; frames are no
/// longer pushed into it, and at most a few unconsumed frames are ever queued in "input".
///
/// Construction failures: ConfigError for the configuration file; a description that gives no
/// pipeline prints "Bad source\n" on standard output and exits with status 1; a missing or
/// wrong "input" (appsrc) or "output" (appsink) element prints the failed check on standard
/// error and exits with status 1.
class VideoEncoder
{
public:
  /// Starts GStreamer and loads the plug-ins named by both encoder pipelines of the
  /// configuration file, by building each once and discarding it, so that the first encoder
  /// does not spend a camera frame's worth of time on it. Prints nothing and never fails: an
  /// unusable file or description is reported when an encoder is built from it.
  static void Preload();

  /// Builds and starts the pipeline for frames of `width` x `height` pixels at `framerate`
  /// frames per second. Throws ConfigError, or std::invalid_argument for an unknown format.
  VideoEncoder(
    int width, int height, int framerate, Format format, std::vector<std::uint8_t> * data,
    std::condition_variable * cv, std::mutex * mutex, int * cv_ready);
  /// Prints "free sources" (no line feed), stops the pipeline and releases it.
  ~VideoEncoder();

  VideoEncoder(const VideoEncoder &) = delete;
  VideoEncoder & operator=(const VideoEncoder &) = delete;

  /// Copies one frame into a new buffer and pushes it into "input"; returns at once.
  /// Rows may be packed (width x bytes per pixel) or padded: when `size` is `height` times a
  /// row step at least as long as a packed row, each row is read with that step and laid out
  /// the way GStreamer expects raw video rows. Any other size is pushed unchanged.
  void PushFrame(const std::uint8_t * data, std::uint32_t size);
  /// As above, but a frame whose rows need no re-laying is read in place, without a copy:
  /// `owner` (for example the message that holds `data`) is kept alive until GStreamer is done
  /// with the frame, which may be after its sample has come or after the caller gave up on it.
  /// The caller must not change the bytes meanwhile.
  void PushFrame(const std::uint8_t * data, std::uint32_t size, std::shared_ptr<const void> owner);
  /// Current pipeline state (a GstState value); prints "get pipeline state failed\n" when the
  /// query fails.
  int GetState();
  /// Encodes `frames` mid-grey frames of the encoder's size and format before the first real one,
  /// each waited for up to `timeout` in all, and drops their samples; then asks for a keyframe,
  /// so that the first real frame starts the stream with its parameter sets (RequestKeyFrame).
  /// The pipeline has then allocated its buffers and started its threads, which the first real
  /// frame would otherwise wait for. Uses the hand-off objects: call it before the first
  /// PushFrame, from the thread that pushes. False when a sample did not come in time or the
  /// pipeline failed (the encoder is still usable, as far as the pipeline is).
  bool WarmUp(int frames, std::chrono::milliseconds timeout);

  /// Stops waiting for the last pushed frame: a sample of it that still comes is counted as
  /// late, not handed over. Call it when the wait for that frame has ended without a sample.
  void AbandonFrame();
  /// Number of samples dropped because they came after their frame was abandoned or replaced.
  std::uint64_t LateSamples() const;
  /// Asks the encoding element for a keyframe (with its parameter sets) as soon as possible,
  /// through an upstream force-key-unit event from "output".
  void RequestKeyFrame();
  /// The encoding element (the element named "encoder", else the first element whose class is a
  /// video encoder) and whether its "bitrate" property can follow a target: it must be
  /// changeable while playing, and a rate control that ignores it (x264enc pass=quant or
  /// pass=qual, openh264enc rate-control=off) makes it not adjustable.
  BitrateControl Bitrate() const;
  /// Sets the encoding element's bitrate to `kbps` kbit/s, in the element's own unit (bit/s
  /// when its property says so, kbit/s otherwise), clamped to the property's range. False when
  /// the bitrate is not adjustable. Takes effect from the next frames.
  bool SetBitrate(double kbps);
  /// True once the pipeline has posted an error; it then takes no more frames. Any thread.
  bool Failed() const;
  /// GStreamer's text of the first error: "<element>: <message> (<reason>)"; empty if none.
  std::string Error() const;

private:
  // The pipeline, its hand-off and the row layout of the frames it reads (video_encoder.cpp).
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrova_h264

#endif  // KESTROVA_H264__VIDEO_ENCODER_HPP_
