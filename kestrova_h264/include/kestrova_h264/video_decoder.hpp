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

// VideoDecoder: H.264 access units in, raw RGB or 8-bit gray frames out, through the GStreamer
// pipeline that the configuration file describes, with the bookkeeping that tells which frames
// can give a correct picture. No GStreamer type appears here.

#ifndef KESTROVA_H264__VIDEO_DECODER_HPP_
#define KESTROVA_H264__VIDEO_DECODER_HPP_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestrova_h264/config_error.hpp"
#include "kestrova_h264/format.hpp"

namespace kestrova_h264
{

/// Decodes H.264 to raw RGB or 8-bit gray frames through the pipeline under `decoder_pipeline`
/// of kConfigPath, and reports the size and pixel format found on the "src" pad of the optional
/// element named "decoder".
///
/// Frame hand-off, frame identity, pipeline health and construction failures are as described
/// in the class note of VideoEncoder. Decoded frames reach `*data` packed: each row is width x
/// bytes per pixel long, whatever row padding GStreamer used. A failed pipeline is restarted
/// (Restart, or the next PushFrame); after its creation and after a restart the decoder needs a
/// keyframe (NeedsKeyFrame) before it can give a picture.
///
/// The H.264 framing of the encoded frames is taken from the caps of "input" (stream-format
/// byte-stream, avc or avc3, and an avcC in codec_data, whose parameter sets are learnt too);
/// without them, from the first keyframe that shows it (DetectFraming). It is decided once per
/// decoder, never guessed frame by frame.
class VideoDecoder
{
public:
  /// Loads the plug-ins of the decoder pipeline ahead of the first decoder, by building it once
  /// and discarding it. Prints nothing and never fails.
  static void Preload();

  /// Builds and starts the pipeline for frames of `format`. Throws ConfigError, or
  /// std::invalid_argument for an unknown format.
  VideoDecoder(
    std::vector<std::uint8_t> * data, Format format, std::condition_variable * cv,
    std::mutex * mutex, int * cv_ready);
  /// Prints "free sources\n", stops the pipeline and releases it.
  ~VideoDecoder();

  VideoDecoder(const VideoDecoder &) = delete;
  VideoDecoder & operator=(const VideoDecoder &) = delete;

  /// Copies one encoded frame into a new buffer and pushes it into "input"; returns at once.
  /// A failed pipeline is restarted first.
  void PushFrame(const std::uint8_t * data, std::uint32_t size);
  /// As above, but the frame is read in place, without a copy: `owner` (for example the
  /// message that holds `data`) is kept alive until GStreamer is done with it. The caller must
  /// not change the bytes meanwhile.
  void PushFrame(const std::uint8_t * data, std::uint32_t size, std::shared_ptr<const void> owner);
  /// The pipeline's current GstState, as an int; "get pipeline state failed\n" on standard
  /// output when the query fails.
  int GetState();
  /// Decodes `frames` access units of a uniform mid-grey `width` x `height` stream of its own
  /// (the size of the stream's frames: twice the image width for 16-bit images), each waited for
  /// up to `timeout` in all, and drops their pictures. The pipeline has then allocated its frame
  /// buffers, started its threads and negotiated its output, which the first real keyframe would
  /// otherwise wait for. Nothing of it carries over to the real stream: the decoder still needs
  /// a keyframe (NeedsKeyFrame), and the warm-up stream's parameter sets have ids that real
  /// streams practically never use. Uses the hand-off objects: call it before the first
  /// PushFrame, from the thread that pushes. False without pushing anything when the size
  /// cannot be coded (odd or zero) or "input" declares length-prefixed framing (stream-format
  /// avc or avc3); false as well when a picture did not come in time or the pipeline failed.
  bool WarmUp(int width, int height, int frames, std::chrono::milliseconds timeout);

  /// Gives up on the last pushed frame: its picture, should it still come, is counted as late.
  void AbandonFrame();
  /// Pictures dropped because their frame had been abandoned or followed by another push.
  std::uint64_t LateSamples() const;
  /// Whether the pipeline has posted an error since it was built or restarted. Any thread.
  bool Failed() const;
  /// Text of that error, "<element>: <message> (<reason>)"; empty while there is none.
  std::string Error() const;
  /// Stops and restarts a failed pipeline, which empties every element and the input queue;
  /// false (and nothing done) when the pipeline has not failed. Decoding resumes at a keyframe.
  bool Restart();
  /// True until a keyframe (ReferenceChain::IsKeyFrame) has gone into the pipeline since it was
  /// created or restarted, and again after a frame could not be pushed: a frame after such a gap
  /// refers to pictures the decoder never saw and would decode into a wrong picture.
  bool NeedsKeyFrame() const;
  /// Whether `data` can give a correct picture now: a keyframe, or a frame that continues a
  /// complete chain of references (ReferenceChain). A frame that shows a missing reference, or
  /// that cannot be read (a value outside H.264's ranges), breaks the chain: from then on only a
  /// good keyframe can, as after a refused push.
  bool CanDecode(const std::uint8_t * data, std::size_t size);

  /// Frame width from the "decoder" element's output caps; 0 before the first caps.
  int GetWidth() const;
  /// Frame height from the same caps; 0 before the first caps.
  int GetHeight() const;
  /// Name of the caps' first structure (video/x-raw for raw video); empty before the first caps.
  std::string GetPadType() const;
  /// The caps' "format" field (the decoder element's own pixel format); empty before the first
  /// caps or when the caps carry no string "format".
  std::string GetFormat() const;

private:
  // The pipeline, its caps reports and the reference chain of what went in (video_decoder.cpp).
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrova_h264

#endif  // KESTROVA_H264__VIDEO_DECODER_HPP_
