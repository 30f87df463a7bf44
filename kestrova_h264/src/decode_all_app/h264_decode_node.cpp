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

#include "h264_decode_node.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace kestrova_h264
{

namespace
{

// Receiver reports go out this often, and at once when the queuing delay reaches kGrowingQueueMs
// and has grown by kQueueStepMs since the last report.
constexpr std::chrono::milliseconds kReportPeriod{100};
constexpr double kGrowingQueueMs = 40.0;
constexpr double kQueueStepMs = 30.0;
// Bound of the wait for a decoded picture; it covers decoding a full-HD frame many times over.
constexpr std::chrono::milliseconds kDecodeWait{100};
// Bound of the wait for the first picture of a new or restarted pipeline, which includes
// starting the pipeline and negotiating its formats.
constexpr std::chrono::milliseconds kStartWait{1000};
constexpr int kWarnPeriodMs = 2000;
// Bounds of the backlog of a starting decoder: ten seconds of a 30 Hz stream, and room for
// messages that carry a raw copy of a large frame.
constexpr std::size_t kMaxBacklogMessages = 300;
constexpr std::size_t kMaxBacklogBytes = std::size_t{256} << 20;

std::size_t MessageBytes(const kestrova_h264_msgs::msg::DualCompressedImage & msg)
{
  return msg.data.size() + msg.raw_data.size();
}

const char * FormatName(Format format)
{
  return format == Format::GRAY ? "h264_gray" : "h264_rgb";
}

}  // namespace

std::string DecodedTopicName(std::string topic_name)
{
  const std::string::size_type pos = topic_name.find("/h264", 0);
  if (pos != std::string::npos) {
    topic_name.erase(pos, 5);
  }
  return topic_name + "_new";
}

std::string FeedbackTopicName(const std::string & topic_name)
{
  return topic_name + "/feedback";
}

std::string DecoderNodeName(const std::string & topic_name)
{
  std::string name = "h264decoder" + topic_name;
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

H264DecodeNode::H264DecodeNode(std::string node_name, std::string topic_name)
: rclcpp::Node(node_name), backlog(kMaxBacklogMessages, kMaxBacklogBytes, MessageBytes)
{
  RCLCPP_INFO(get_logger(), "H264DecodeNode ...");
  subscription = create_subscription<kestrova_h264_msgs::msg::DualCompressedImage>(
    topic_name, rclcpp::QoS(10),
    std::bind(&H264DecodeNode::H264Callback, this, std::placeholders::_1));
  publisher =
    create_publisher<sensor_msgs::msg::Image>(DecodedTopicName(topic_name), rclcpp::QoS(10));
  rcl_interfaces::msg::ParameterDescriptor feedback_descriptor;
  feedback_descriptor.description =
    "publish receiver reports (arrivals, losses, queueing, keyframe requests) on " +
    FeedbackTopicName(topic_name) + " for the encoder";
  if (declare_parameter<bool>("feedback", true, feedback_descriptor)) {
    // Reports are periodic and the next one supersedes a lost one: best effort, so that a
    // congested link never holds a report back for retransmission.
    feedback_publisher = create_publisher<kestrova_h264_msgs::msg::DecoderFeedback>(
      FeedbackTopicName(topic_name), rclcpp::QoS(10).best_effort());
    arrivals = std::make_unique<ReceiverStats>(get_clock()->now().nanoseconds());
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    decoder_id = std::string(get_fully_qualified_name()) + "@" + host + ":" +
                 std::to_string(static_cast<long long>(getpid()));  // NOLINT(runtime/int)
    report_timer = create_wall_timer(kReportPeriod, [this] { PublishReport(); });
  }
  // The plug-ins load now rather than on the first frame, which would otherwise wait for them.
  VideoDecoder::Preload();
  if (const std::optional<WarmUpImages> images = DeclareWarmUpParameters(*this)) {
    WarmUp(*images);
  }
}

void H264DecodeNode::WarmUp(const WarmUpImages & images)
{
  const int width = images.frame_width();
  const int height = images.frame_height();
  const auto start = std::chrono::steady_clock::now();
  MakeDecoder(images.format());
  if (decoder->WarmUp(width, height, kWarmUpFrames, kStartWait)) {
    first_frame = false;
    late_reported = decoder->LateSamples();
    RCLCPP_INFO(
      get_logger(), "decoder built and warmed up for %dx%d frames (%s images) in %.0f ms", width,
      height, images.Describe().c_str(),
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return;
  }
  const std::string why = decoder->Failed() ?
                            decoder->Error() :
                          width % 2 != 0 || height % 2 != 0 ?
                            "an odd size has no 4:2:0 warm-up stream" :
                            "no picture in time, or its input expects length-prefixed frames";
  RCLCPP_WARN(
    get_logger(),
    "decoder not warmed up for %dx%d frames (%s images): %s; the first message builds it as "
    "without warm-up",
    width, height, images.Describe().c_str(), why.c_str());
  // Never under mtx: stopping the pipeline waits for its streaming threads.
  decoder.reset();
}

H264DecodeNode::~H264DecodeNode()
{
  // Members go in reverse declaration order, which would destroy the hand-off objects before
  // the decoder whose streaming threads write into them.
  decoder.reset();
}

void H264DecodeNode::H264Callback(kestrova_h264_msgs::msg::DualCompressedImage::SharedPtr msg)
{
  RecordArrival(*msg);
  // A pipeline that has just started decodes slower than the stream for a while: what queued
  // up meanwhile is decoded first, in order of arrival, and this message waits its turn.
  if (backlog.CatchingUp()) {
    WarnIfDropped(backlog.Add(std::move(msg)));
    return;
  }
  DecodeAndPublish(msg);
}

void H264DecodeNode::TakeQueued()
{
  WarnIfDropped(
    backlog.TakeQueued(*subscription, [this](const auto & msg) { RecordArrival(msg); }));
}

void H264DecodeNode::WarnIfDropped(std::size_t dropped)
{
  // Beyond its bounds the backlog loses its oldest messages, as the queue would; the decoder
  // then skips to the next keyframe, which it asks for.
  if (dropped > 0) {
    RCLCPP_WARN_THROTTLE(
      get_logger(), *get_clock(), kWarnPeriodMs,
      "the decoder is too slow to catch up after starting: %llu message(s) dropped from its "
      "backlog of %zu",
      static_cast<unsigned long long>(backlog.DroppedTotal()),  // NOLINT(runtime/int)
      backlog.Size());
  }
}

void H264DecodeNode::DecodeAndPublish(
  const kestrova_h264_msgs::msg::DualCompressedImage::SharedPtr & msg)
{
  if (msg->format == "h264_gray") {
    if (!ProcessH264Gray(msg)) {
      return;
    }
  } else if (msg->format == "h264_rgb") {
    if (!ProcessH264Rgb(msg)) {
      return;
    }
  }
  // Published under the hand-off mutex: a late frame of the decoder cannot be half written
  // into message.data while it is serialised.
  std::lock_guard<std::mutex> lock(mtx);
  publisher->publish(message);
}

bool H264DecodeNode::ProcessH264Rgb(kestrova_h264_msgs::msg::DualCompressedImage::SharedPtr msg)
{
  static const PathTraits kRgb{
    Format::RGB, kDecodeWait, 1, 3, "rgb8", "!!!!the original image and decode image are equal"};
  return ProcessH264(*msg, kRgb);
}

bool H264DecodeNode::ProcessH264Gray(kestrova_h264_msgs::msg::DualCompressedImage::SharedPtr msg)
{
  static const PathTraits kGray{
    Format::GRAY, kDecodeWait, 2, 2, "16UC1", "******************************"};
  return ProcessH264(*msg, kGray);
}

void H264DecodeNode::RecordArrival(const kestrova_h264_msgs::msg::DualCompressedImage & msg)
{
  if (!arrivals) {
    return;
  }
  const std::uint32_t missing = arrival_chain.RecordArrival(msg.data.data(), msg.data.size());
  const std::int64_t stamp =
    std::int64_t{msg.header.stamp.sec} * 1000000000 + msg.header.stamp.nanosec;
  arrivals->Record(get_clock()->now().nanoseconds(), stamp, msg.data.size(), missing);
  // A queue that grows is reported as it grows, not at the next period: the encoder can only
  // back off once it knows.
  const double queue = arrivals->QueuingDelay();
  if (missing > 0 || (queue >= kGrowingQueueMs && queue >= reported_queue + kQueueStepMs)) {
    ReportSoon();
  }
}

void H264DecodeNode::NeedKeyFrame(bool needed)
{
  const bool first_ask = needed && !keyframe_needed;
  keyframe_needed = needed;
  if (first_ask && arrivals) {
    ReportSoon();
  }
}

void H264DecodeNode::ReportSoon()
{
  if (std::chrono::steady_clock::now() - last_report >= kReportPeriod / 5) {
    PublishReport();
  }
}

void H264DecodeNode::PublishReport()
{
  const ReceiverReport report = arrivals->Report(get_clock()->now().nanoseconds());
  kestrova_h264_msgs::msg::DecoderFeedback feedback;
  feedback.header.stamp = get_clock()->now();
  feedback.decoder_id = decoder_id;
  feedback.sequence = report_sequence++;
  feedback.frames_received = report.frames_received;
  feedback.frames_missing = report.frames_missing;
  feedback.bytes_received = report.bytes_received;
  feedback.interval = report.interval;
  feedback.interval_frames = report.interval_frames;
  feedback.interval_missing = report.interval_missing;
  feedback.interval_bytes = report.interval_bytes;
  feedback.receive_rate = report.receive_rate;
  feedback.queuing_delay = report.queuing_delay;
  reported_queue = report.queuing_delay;
  feedback.delay_gradient = report.delay_gradient;
  feedback.newest_stamp.sec = static_cast<std::int32_t>(report.newest_stamp_ns / 1000000000);
  feedback.newest_stamp.nanosec = static_cast<std::uint32_t>(report.newest_stamp_ns % 1000000000);
  feedback.keyframe_request = keyframe_needed;
  feedback_publisher->publish(feedback);
  last_report = std::chrono::steady_clock::now();
}

void H264DecodeNode::MakeDecoder(Format format)
{
  if (decoder) {
    RCLCPP_INFO(
      get_logger(), "the stream switched from %s to %s frames: rebuilding the decoder",
      FormatName(decoder_format), FormatName(format));
  }
  // Never under mtx: stopping the pipeline waits for its streaming threads, which may be
  // waiting for mtx to hand over a picture.
  decoder.reset();
  // Messages go on arriving while the pipeline is built and started.
  decoder = MakeWhileTaking(
    [&] { return std::make_unique<VideoDecoder>(&message.data, format, &cv, &mtx, &cv_ready); },
    kTakeInterval, [this] { TakeQueued(); });
  decoder_format = format;
  late_reported = 0;
  PipelineStarted();
}

void H264DecodeNode::PipelineStarted()
{
  StartCatchUp();
  pushed_since_start = false;
  waiting_logged = false;
  error_logged = false;
}

void H264DecodeNode::StartCatchUp()
{
  // What queued up while the pipeline started is decoded from a timer, in steps, with the
  // executor serving the report timer in between.
  backlog.StartCatchUp(
    *this, [this] { TakeQueued(); },
    [this](const kestrova_h264_msgs::msg::DualCompressedImage::SharedPtr & next) {
      DecodeAndPublish(next);
    },
    [this](std::size_t cut) {
      RCLCPP_WARN(
        get_logger(),
        "the decoder has not caught up within %lld s of starting, it is slower than the "
        "stream: %zu message(s) of its backlog dropped",
        static_cast<long long>(kCatchUpTime.count()), cut);  // NOLINT(runtime/int)
    });
}

void H264DecodeNode::ReportPipelineError()
{
  if (error_logged) {
    return;
  }
  error_logged = true;
  ++unreported_errors;
  const auto now = std::chrono::steady_clock::now();
  if (unreported_errors > 1 && now - last_error_log < std::chrono::seconds(1)) {
    return;
  }
  const std::string error = decoder->Error();
  const std::string count = unreported_errors > 1 ? " (" + std::to_string(unreported_errors) +
                                                      " failures since the last report)" :
                                                    "";
  RCLCPP_ERROR(
    get_logger(),
    "decoder pipeline failed (%s frames, last size %dx%d): %s; restarting it, "
    "images resume at the next keyframe%s",
    FormatName(decoder_format), decoder->GetWidth(), decoder->GetHeight(), error.c_str(),
    count.c_str());
  last_error_log = now;
  unreported_errors = 0;
}

bool H264DecodeNode::ProcessH264(
  const kestrova_h264_msgs::msg::DualCompressedImage & msg, const PathTraits & path)
{
  if (!ReadyToDecode(msg, path)) {
    return false;
  }
  // Holds the hand-off mutex when the picture is there, until it has been checked and copied
  // into the outgoing image.
  const FrameWaitResult wait = DecodeFrame(msg, path);
  if (wait.outcome != FrameWait::kReady) {
    return false;
  }
  waiting_logged = false;
  NeedKeyFrame(false);
  return TakePicture(msg, path);
}

bool H264DecodeNode::ReadyToDecode(
  const kestrova_h264_msgs::msg::DualCompressedImage & msg, const PathTraits & path)
{
  if (msg.data.size() > std::numeric_limits<std::uint32_t>::max()) {
    // The decoder takes a 32-bit byte count; a longer frame would be cut short silently.
    RCLCPP_WARN(
      get_logger(), "h264 frame of %zu bytes is too large to decode, dropped", msg.data.size());
    return false;
  }
  // The first message creates the decoder and is decoded like every other: it is usually the
  // stream's first keyframe. A message of the other format rebuilds the decoder for it.
  if (first_frame || path.format != decoder_format) {
    // Asked before the pipeline is built, so that the keyframe is on its way meanwhile.
    if (!arrival_chain.IsKeyFrame(msg.data.data(), msg.data.size())) {
      NeedKeyFrame(true);
    }
    first_frame = false;
    MakeDecoder(path.format);
  }
  ReportLateSamples(*this, *decoder, "decoded picture(s)", &late_reported, kWarnPeriodMs);
  if (decoder->Failed()) {
    ReportPipelineError();
    decoder->Restart();
    PipelineStarted();
  }
  // A pipeline can only start from a keyframe, and a frame after a lost one (skipped here,
  // refused by the pipeline, or dropped on the way) would decode into a wrong picture: such
  // frames are skipped at once until the next keyframe.
  if (!decoder->CanDecode(msg.data.data(), msg.data.size())) {
    NeedKeyFrame(true);
    if (!waiting_logged) {
      RCLCPP_INFO(get_logger(), "waiting for a keyframe");
      waiting_logged = true;
    }
    return false;
  }
  return true;
}

FrameWaitResult H264DecodeNode::DecodeFrame(
  const kestrova_h264_msgs::msg::DualCompressedImage & msg, const PathTraits & path)
{
  // Only the first push into a new or restarted pipeline may wait for it to start.
  const bool starting = !pushed_since_start;
  pushed_since_start = true;
  if (starting && !backlog.CatchingUp()) {
    // A pipeline built ahead of its first message (warm-up) has no catch-up running: what the
    // wait below takes off the queue must still be decoded, in order.
    StartCatchUp();
  }
  // A starting pipeline may take long enough for the subscription's queue to fill: the wait
  // takes what arrives meanwhile into the backlog.
  FrameWaitResult wait = PushAndWaitForFrame(
    *decoder, msg.data.data(), static_cast<std::uint32_t>(msg.data.size()), mtx, cv, cv_ready,
    starting ? kStartWait : path.wait,
    starting ? WhileWaiting{kTakeInterval, [this] { TakeQueued(); }} : WhileWaiting{});
  if (wait.outcome == FrameWait::kFailed) {
    ReportPipelineError();
  } else if (wait.outcome == FrameWait::kTimedOut) {
    RCLCPP_INFO(get_logger(), "decode timeout, cv_ready is %d", wait.cv_ready);
  }
  return wait;
}

bool H264DecodeNode::TakePicture(
  const kestrova_h264_msgs::msg::DualCompressedImage & msg, const PathTraits & path)
{
  const int width = decoder->GetWidth();
  const int height = decoder->GetHeight();
  const std::string pad_type = decoder->GetPadType();
  const std::string format = decoder->GetFormat();
  RCLCPP_DEBUG(
    get_logger(), "pad type is %s, width: %d, height: %d, format: %s", pad_type.c_str(), width,
    height, format.c_str());
  RCLCPP_DEBUG(
    get_logger(),
    "OK, width: %d, height: %d, data1.size: %ld data2.size: %ld "
    "message.data.szie: %ld",
    width, height, static_cast<long>(data1.size()), static_cast<long>(data2.size()),
    static_cast<long>(message.data.size()));

  const int out_width = width / path.width_divisor;
  const auto step = static_cast<std::uint32_t>(out_width * path.bytes_per_pixel);
  // Only a well-formed image leaves the node: the picture must fill exactly step x height
  // bytes (it does not when the pipeline reports no size, or delivers another pixel layout).
  if (
    height <= 0 || out_width <= 0 ||
    message.data.size() != static_cast<std::uint64_t>(step) * static_cast<std::uint32_t>(height)) {
    RCLCPP_WARN_THROTTLE(
      get_logger(), *get_clock(), kWarnPeriodMs,
      "decoded picture not published: %zu bytes do not make a %s image of %dx%d (step %u)%s",
      message.data.size(), path.encoding, out_width, height, step,
      width == 0 ? "; the decoder pipeline reports no size (no element named \"decoder\"?)" : "");
    return false;
  }

  message.header = msg.header;
  message.height = static_cast<std::uint32_t>(height);
  message.width = static_cast<std::uint32_t>(out_width);
  message.encoding = path.encoding;
  message.step = step;
  message.is_bigendian = 0;
  CompareWithRawData(msg, path);
  return true;
}

void H264DecodeNode::CompareWithRawData(
  const kestrova_h264_msgs::msg::DualCompressedImage & msg, const PathTraits & path)
{
  if (msg.raw_data.empty()) {
    return;
  }
  if (msg.raw_data == message.data) {
    RCLCPP_INFO(get_logger(), "%s", path.equal_text);
  } else {
    RCLCPP_INFO(get_logger(), "the original image and decode image are not equal");
  }
}

}  // namespace kestrova_h264
