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

#ifndef ENCODE_ALL_APP__H264_ENCODE_NODE_HPP_
#define ENCODE_ALL_APP__H264_ENCODE_NODE_HPP_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backlog.hpp"
#include "frame_wait.hpp"
#include "kestrova_h264/coder.hpp"
#include "kestrova_h264/rate_controller.hpp"
#include "kestrova_h264_msgs/msg/decoder_feedback.hpp"
#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "kestrova_h264_msgs/msg/encoder_status.hpp"
#include "rcl_interfaces/msg/integer_range.hpp"
#include "rcl_interfaces/msg/parameter_descriptor.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"
#include "warm_up.hpp"

namespace kestrova_h264
{

/// Subscribes to sensor_msgs/msg/Image on a topic, encodes every `skip_frame`-th image of
/// encoding "rgb8", "bgr8" (turned into RGB), "mono16" or "16UC1" to H.264 with a VideoEncoder,
/// and publishes each encoded frame as a DualCompressedImage on the topic + "/h264"
/// ("/h264_skip_frame" when `skip_frame` is not 1). Parameters: `original_frame` (bool,
/// false), `skip_frame` (int, 1); `warm_up_width`, `warm_up_height` (int, 0) and
/// `warm_up_encoding` (string, "rgb8"): the images to expect, for which the encoder is built and
/// warmed up at start (warm_up.hpp) instead of on the first image.
///
/// The decoders' receiver reports (DecoderFeedback on the output topic + "/feedback") are
/// followed: a keyframe request forces a keyframe at once, at most one per 200 ms
/// (`keyframe_requests`, default true); with `adaptive_bitrate` (default false) a congestion
/// controller per decoder sets the encoding element's bitrate to the lowest estimate among the
/// decoders heard from in the last 2 s, within [`min_bitrate`, `max_bitrate`] kbit/s. What the
/// encoder does about its link goes out as EncoderStatus on the output topic + "/status".
///
/// Every selected image is encoded, the first one included. A change of image size or path
/// rebuilds the encoder (the new stream starts with a keyframe), and so does a pipeline that
/// failed. A message carries only the encoded frame of the image whose header it has; images
/// of other encodings publish nothing.
class H264EncodeNode : public rclcpp::Node
{
public:
  /// Declares the parameters and creates the subscription, then the publisher. Throws the
  /// rclcpp exceptions for a rejected name or a parameter override of the wrong type.
  H264EncodeNode(std::string node_name, std::string topic_name);
  /// Stops the encoder before the hand-off objects it writes into go away.
  ~H264EncodeNode() override;

  /// Selects every `skip_frame`-th image and publishes what its path produced; images of an
  /// unsupported encoding publish the outgoing message unchanged apart from the header.
  void ImageCallback(sensor_msgs::msg::Image::SharedPtr image);
  /// "rgb8" path: RGB frames of the image's size. True when `message` holds a new frame.
  bool ProcessRgbImage(sensor_msgs::msg::Image::SharedPtr image);
  /// "mono16"/"16UC1" path: each 16-bit pixel as two GRAY8 samples, so the frame is twice as
  /// wide. True when `message` holds a new frame.
  bool ProcessGrayImage(sensor_msgs::msg::Image::SharedPtr image);

private:
  // Size and pixel format of the frames an encoder is built for (width in its own pixels: a
  // 16-bit pixel is two gray samples).
  struct Geometry
  {
    Format format = Format::RGB;
    int width = 0;
    int height = 0;
    bool operator==(const Geometry & other) const
    {
      return format == other.format && width == other.width && height == other.height;
    }
  };

  // Selection, path and publication of one image (the work of one callback).
  void EncodeAndPublish(const sensor_msgs::msg::Image::SharedPtr & image);
  // Takes what waits in the subscription's queue into the backlog; called while a new
  // pipeline is built and while it gives its first frame.
  void TakeQueued();
  // Warns (throttled) when the backlog dropped images to stay within its bounds.
  void WarnIfDropped(std::size_t dropped);
  // Makes sure an encoder for the image's geometry exists, pushes the image and waits for its
  // encoded frame. `bytes_per_pixel` is that of the image (3 or 2), `format_text` the tag that
  // a successfully encoded frame gets, `owner` what keeps the image's bytes alive while the
  // pipeline reads them in place.
  bool ProcessImage(
    const sensor_msgs::msg::Image & image, Format format, std::uint32_t bytes_per_pixel,
    const char * format_text, std::shared_ptr<const void> owner);
  // Number of bytes to push for `image`; 0 after logging a warning when it cannot be a frame.
  std::size_t UsableFrameBytes(
    const sensor_msgs::msg::Image & image, std::uint32_t bytes_per_pixel);
  // Builds an encoder for `geometry` unless a working one exists; false when the geometry has
  // been given up (its pipeline failed again right after a rebuild).
  bool EnsureEncoder(const Geometry & geometry, const sensor_msgs::msg::Image & image);
  // Pushes one frame and waits for its access unit (FrameWaitResult holds the hand-off mutex
  // when it is there); a failure is handled, a timeout logged and answered with a keyframe
  // request.
  FrameWaitResult EncodeFrame(
    const std::uint8_t * frame, std::size_t size, std::shared_ptr<const void> owner);
  // Logs a failure of the encoder's pipeline once, and gives its geometry up when a rebuilt
  // pipeline failed before giving any frame.
  void HandleEncoderFailure();
  // Every encoder runs at this nominal rate, whatever the camera's real rate.
  static constexpr int kFrameRate = 10;
  // Nanoseconds of the steady clock, and of a header stamp.
  static std::int64_t SteadyNs();
  static std::int64_t StampNs(const builtin_interfaces::msg::Time & stamp);
  // Declares the link parameters and creates the report subscription and the status publisher
  // and timer on `output_topic`; throws std::invalid_argument when min_bitrate > max_bitrate.
  void DeclareLinkParameters(const std::string & output_topic);
  // Takes one receiver report: a keyframe request, and the report for the bitrate.
  void OnFeedback(kestrova_h264_msgs::msg::DecoderFeedback::SharedPtr feedback);
  // Sets the encoder's bitrate to the adapter's target when it moved by 3 % or more; publishes
  // the status when it moved by a tenth.
  void ApplyTarget();
  // Checks a new encoder's bitrate property for adaptation (one WARN when it cannot follow)
  // and gives it the current target.
  void SetUpAdaptation();
  void PublishStatus();
  // Follows the rate at which selected images come (frames a second, smoothed), which the
  // bitrate given to the element is scaled by.
  void MeasureInputRate();
  // "rgb8 640x480" for the log lines.
  static std::string Describe(const Geometry & geometry);
  // Works through what queued up while the pipeline started, from a timer (Backlog).
  void StartCatchUp();
  // Builds the encoder for `images` and encodes a few grey frames through it, so that the
  // first real image finds it running; logs how it went.
  void WarmUp(const WarmUpImages & images);
  // The first frame after a warm-up must be a keyframe, or the stream would refer to the
  // warm-up frames: when the encoder ignored the request for one, it is rebuilt and `frame`
  // encoded again. Returns the wait of the frame that counts.
  FrameWaitResult EnsureKeyFrameAfterWarmUp(
    FrameWaitResult wait, const Geometry & geometry, const sensor_msgs::msg::Image & image,
    const std::uint8_t * frame, std::size_t size, const std::shared_ptr<const void> & owner);

  // Images taken off the subscription's queue while a new pipeline starts and catches up.
  Backlog<sensor_msgs::msg::Image> backlog;

  std::unique_ptr<VideoEncoder> encoder;
  rclcpp::Subscription<sensor_msgs::msg::Image>::SharedPtr subscription;
  rclcpp::Publisher<kestrova_h264_msgs::msg::DualCompressedImage>::SharedPtr publisher;
  kestrova_h264_msgs::msg::DualCompressedImage message;
  bool first_frame = true;
  int cv_ready = 0;
  std::condition_variable cv;
  std::mutex mtx;
  bool original_frame = false;
  std::int32_t skip_frame = 1;

  // What the encoder was built for, and how many images it has taken and frames given since.
  Geometry encoder_geometry;
  std::uint64_t pushes_since_build = 0;
  std::uint64_t frames_since_build = 0;
  // The current pipeline failure has been handled (logged, geometry possibly given up).
  bool failure_handled = false;
  // A geometry whose pipeline failed before giving any frame, and one given up for good.
  std::optional<Geometry> failed_without_frames;
  std::optional<Geometry> given_up;
  std::uint64_t late_reported = 0;
  // The encoder was warmed up and has not encoded a real image yet.
  bool after_warm_up = false;
  // Link adaptation: requested, and in effect (the encoder element follows a bitrate).
  bool adaptive_bitrate = false;
  bool adapting = false;
  bool bitrate_warned = false;
  bool follow_keyframe_requests = true;
  std::unique_ptr<BitrateAdapter> adapter;
  KeyFrameRequests keyframe_requests;
  double applied_kbps = 0.0;
  double element_kbps_set = 0.0;
  double input_fps = 0.0;
  double input_interval = 0.0;
  std::int64_t last_image_ns = 0;
  double published_kbps = 0.0;
  rclcpp::Subscription<kestrova_h264_msgs::msg::DecoderFeedback>::SharedPtr feedback_subscription;
  rclcpp::Publisher<kestrova_h264_msgs::msg::EncoderStatus>::SharedPtr status_publisher;
  rclcpp::TimerBase::SharedPtr status_timer;
  // bgr8 images turned into RGB rows: what is pushed, and what raw_data carries.
  std::vector<std::uint8_t> converted;
};

}  // namespace kestrova_h264

#endif  // ENCODE_ALL_APP__H264_ENCODE_NODE_HPP_
