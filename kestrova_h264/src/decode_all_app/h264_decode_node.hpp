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

#ifndef DECODE_ALL_APP__H264_DECODE_NODE_HPP_
#define DECODE_ALL_APP__H264_DECODE_NODE_HPP_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backlog.hpp"
#include "frame_wait.hpp"
#include "kestrova_h264/coder.hpp"
#include "kestrova_h264/receiver_stats.hpp"
#include "kestrova_h264_msgs/msg/decoder_feedback.hpp"
#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"
#include "warm_up.hpp"

namespace kestrova_h264
{

/// Output topic of a decoder that subscribes to `topic_name`: the first "/h264" is taken out
/// (exact, case-sensitive match) and "_new" is appended.
std::string DecodedTopicName(std::string topic_name);

/// Topic of the receiver reports about `topic_name`: topic_name + "/feedback".
std::string FeedbackTopicName(const std::string & topic_name);

/// Node name of a decoder for `topic_name`: "h264decoder" + the topic name, every '/' replaced
/// by '_'.
std::string DecoderNodeName(const std::string & topic_name);

/// Receives DualCompressedImage messages on `topic_name`, decodes "h264_rgb" and "h264_gray"
/// frames through a VideoDecoder and republishes them as sensor_msgs/msg/Image on
/// DecodedTopicName(topic_name). A carried `raw_data` copy is compared with the decoded frame
/// and the outcome logged at INFO.
///
/// Every message is decoded, the first one included. Until the decoder has given a picture
/// (after its creation, a pipeline restart or a switch between the two formats, which rebuilds
/// it) messages without a keyframe are skipped at once. A decoded picture is published only
/// under the header of the message it came from, and only when its data is step x height bytes.
///
/// Receiver reports (parameter `feedback`, default true): a DecoderFeedback on
/// FeedbackTopicName(topic_name) ten times a second, and at once when frames are found missing
/// or the decoder starts waiting for a keyframe; while it waits, each report asks for one.
class H264DecodeNode : public rclcpp::Node
{
public:
  /// Subscribes to `topic_name` and advertises the output topic; creates no decoder yet.
  H264DecodeNode(std::string node_name, std::string topic_name);
  /// Destroys the decoder first, so that its pipeline stops while the hand-off objects it
  /// writes into still exist.
  ~H264DecodeNode() override;

  /// Subscription callback: decodes by `format` and publishes `message` when there is a fresh
  /// frame, or republishes it unchanged for a format this node does not know.
  void H264Callback(kestrova_h264_msgs::msg::DualCompressedImage::SharedPtr msg);
  /// "h264_rgb" path; true when `message` holds a freshly decoded frame to publish.
  bool ProcessH264Rgb(kestrova_h264_msgs::msg::DualCompressedImage::SharedPtr msg);
  /// "h264_gray" path (16-bit images carried as 8-bit gray frames twice as wide).
  bool ProcessH264Gray(kestrova_h264_msgs::msg::DualCompressedImage::SharedPtr msg);

private:
  // What distinguishes the two decoding paths.
  struct PathTraits
  {
    Format format;
    std::chrono::milliseconds wait;
    int width_divisor;
    int bytes_per_pixel;
    const char * encoding;
    const char * equal_text;
  };
  bool ProcessH264(
    const kestrova_h264_msgs::msg::DualCompressedImage & msg, const PathTraits & path);
  // Makes sure a working decoder for the path exists; false when the message is not pushed
  // (too large, or no keyframe while the decoder needs one).
  bool ReadyToDecode(
    const kestrova_h264_msgs::msg::DualCompressedImage & msg, const PathTraits & path);
  // Pushes the message's frame and waits for its picture (FrameWaitResult holds the hand-off
  // mutex when it is there); a failure or a timeout is logged.
  FrameWaitResult DecodeFrame(
    const kestrova_h264_msgs::msg::DualCompressedImage & msg, const PathTraits & path);
  // Turns the handed-over picture into the outgoing image under the message's header; false
  // when it is not step x height bytes.
  bool TakePicture(
    const kestrova_h264_msgs::msg::DualCompressedImage & msg, const PathTraits & path);
  // Logs whether a carried raw_data copy equals the decoded picture.
  void CompareWithRawData(
    const kestrova_h264_msgs::msg::DualCompressedImage & msg, const PathTraits & path);
  // Decodes one message and publishes its picture (the work of one callback).
  void DecodeAndPublish(const kestrova_h264_msgs::msg::DualCompressedImage::SharedPtr & msg);
  // Takes what waits in the subscription's queue into the backlog; called while a new
  // pipeline is built and while it gives its first picture.
  void TakeQueued();
  // Warns (throttled) when the backlog dropped messages to stay within its bounds.
  void WarnIfDropped(std::size_t dropped);
  // Creates the decoder, or rebuilds it for the other format.
  void MakeDecoder(Format format);
  // Creates the decoder for `images` and decodes a short grey stream of their size through it,
  // so that the first real keyframe finds it running; logs how it went.
  void WarmUp(const WarmUpImages & images);
  // Forgets what belonged to the previous pipeline: a new or restarted one starts over.
  void PipelineStarted();
  // Works through what queued up while the pipeline started, from a timer (Backlog).
  void StartCatchUp();
  // Counts a message as it arrives, and reports at once when it shows missing frames.
  void RecordArrival(const kestrova_h264_msgs::msg::DualCompressedImage & msg);
  // The decoder needs a keyframe (true) or has one again (false); the first asks at once.
  void NeedKeyFrame(bool needed);
  // Publishes the receiver report of the interval that ends now.
  void PublishReport();
  // Reports now unless the last report went out less than a report period's fifth ago.
  void ReportSoon();
  // One ERROR line for a failure of the decoder's pipeline (at most one a second, with the
  // number of failures since the last line).
  void ReportPipelineError();

  // Messages taken off the subscription's queue while a new pipeline starts and catches up.
  Backlog<kestrova_h264_msgs::msg::DualCompressedImage> backlog;

  std::unique_ptr<VideoDecoder> decoder;
  rclcpp::Subscription<kestrova_h264_msgs::msg::DualCompressedImage>::SharedPtr subscription;
  rclcpp::Publisher<sensor_msgs::msg::Image>::SharedPtr publisher;
  sensor_msgs::msg::Image message;
  std::vector<std::uint8_t> data1;
  std::vector<std::uint8_t> data2;
  bool first_frame = true;
  std::condition_variable cv;
  std::mutex mtx;
  int cv_ready = 0;

  // The format the decoder was built for; whether anything was pushed since it was built or
  // restarted.
  Format decoder_format = Format::RGB;
  bool pushed_since_start = false;
  // "waiting for a keyframe" has been logged for the current wait.
  bool waiting_logged = false;
  // The current pipeline failure has been reported.
  bool error_logged = false;
  std::chrono::steady_clock::time_point last_error_log;
  unsigned unreported_errors = 0;
  std::uint64_t late_reported = 0;

  // Receiver reports: the arrivals seen so far (every message, decoded or not), their frame
  // numbers, and whether a keyframe is needed.
  rclcpp::Publisher<kestrova_h264_msgs::msg::DecoderFeedback>::SharedPtr feedback_publisher;
  rclcpp::TimerBase::SharedPtr report_timer;
  std::unique_ptr<ReceiverStats> arrivals;
  ReferenceChain arrival_chain;
  std::string decoder_id;
  std::uint64_t report_sequence = 0;
  double reported_queue = 0.0;
  bool keyframe_needed = false;
  std::chrono::steady_clock::time_point last_report;
};

}  // namespace kestrova_h264

#endif  // DECODE_ALL_APP__H264_DECODE_NODE_HPP_
