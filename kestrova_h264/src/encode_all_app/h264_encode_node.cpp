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

#include "h264_encode_node.hpp"

#include <chrono>
#include <climits>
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

// Images received since the last selected one; one counter for the whole process.
std::int32_t frame_counter = 0;

// Longest time one image may keep the executor thread waiting for its encoded frame.
constexpr std::chrono::milliseconds kEncodeWait{100};
// The same for the first frame of a new pipeline, which includes starting the pipeline and
// negotiating its formats.
constexpr std::chrono::milliseconds kStartWait{1000};
// At most one warning about unusable images per this many milliseconds.
constexpr int kWarnPeriodMs = 2000;
// Bounds of the backlog of a starting encoder: five seconds of a 30 Hz stream, and about
// 90 full-HD rgb8 images.
constexpr std::size_t kMaxBacklogImages = 150;
constexpr std::size_t kMaxBacklogBytes = std::size_t{512} << 20;

std::size_t ImageBytes(const sensor_msgs::msg::Image & image)
{
  return image.data.size();
}

const char * EncodingsOf(Format format)
{
  return format == Format::RGB ? "rgb8" : "mono16/16UC1";
}

// Packed RGB rows from a bgr8 image whose rows are `step` bytes apart.
void BgrToRgb(
  const sensor_msgs::msg::Image & image, std::size_t step, std::vector<std::uint8_t> * out)
{
  const std::size_t row = static_cast<std::size_t>(image.width) * 3;
  out->resize(row * image.height);
  for (std::size_t y = 0; y < image.height; ++y) {
    const std::uint8_t * src = image.data.data() + y * step;
    std::uint8_t * dst = out->data() + y * row;
    for (std::size_t x = 0; x < row; x += 3) {
      dst[x] = src[x + 2];
      dst[x + 1] = src[x + 1];
      dst[x + 2] = src[x];
    }
  }
}

}  // namespace

H264EncodeNode::H264EncodeNode(std::string node_name, std::string topic_name)
: rclcpp::Node(node_name), backlog(kMaxBacklogImages, kMaxBacklogBytes, ImageBytes)
{
  original_frame = declare_parameter<bool>("original_frame", false);
  skip_frame = static_cast<std::int32_t>(declare_parameter<std::int64_t>("skip_frame", 1));
  subscription = create_subscription<sensor_msgs::msg::Image>(
    topic_name, rclcpp::QoS(10),
    std::bind(&H264EncodeNode::ImageCallback, this, std::placeholders::_1));
  const std::string output_topic = topic_name + (skip_frame == 1 ? "/h264" : "/h264_skip_frame");
  publisher =
    create_publisher<kestrova_h264_msgs::msg::DualCompressedImage>(output_topic, rclcpp::QoS(10));

  DeclareLinkParameters(output_topic);
  // The plug-ins load now rather than on the first frame, which would otherwise wait for them.
  VideoEncoder::Preload();
  if (const std::optional<WarmUpImages> images = DeclareWarmUpParameters(*this)) {
    WarmUp(*images);
  }
}

void H264EncodeNode::WarmUp(const WarmUpImages & images)
{
  sensor_msgs::msg::Image image;  // only what EnsureEncoder reads: encoding and size
  image.encoding = images.encoding;
  image.width = images.width;
  image.height = images.height;
  Geometry geometry;
  geometry.format = images.format();
  geometry.width = images.frame_width();
  geometry.height = images.frame_height();
  const auto start = std::chrono::steady_clock::now();
  if (!EnsureEncoder(geometry, image)) {
    return;
  }
  if (encoder->WarmUp(kWarmUpFrames, kStartWait)) {
    // The first image must still come out as a keyframe (EnsureKeyFrameAfterWarmUp).
    late_reported = encoder->LateSamples();
    after_warm_up = true;
    RCLCPP_INFO(
      get_logger(), "encoder built and warmed up for %s images in %.0f ms",
      images.Describe().c_str(),
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return;
  }
  RCLCPP_WARN(
    get_logger(),
    "encoder not warmed up for %s images: %s; the first image builds it as without warm-up",
    images.Describe().c_str(),
    encoder->Failed() ? encoder->Error().c_str() : "no frame came in time");
  // Never under mtx: stopping the pipeline waits for its streaming threads.
  encoder.reset();
}

void H264EncodeNode::StartCatchUp()
{
  // What queued up while the pipeline started is encoded from a timer, in steps, with the
  // executor serving feedback in between.
  backlog.StartCatchUp(
    *this, [this] { TakeQueued(); },
    [this](const sensor_msgs::msg::Image::SharedPtr & next) { EncodeAndPublish(next); },
    [this](std::size_t cut) {
      RCLCPP_WARN(
        get_logger(),
        "the encoder has not caught up within %lld s of starting, it is slower than the "
        "stream: %zu image(s) of its backlog dropped",
        static_cast<long long>(kCatchUpTime.count()), cut);  // NOLINT(runtime/int)
    });
}

FrameWaitResult H264EncodeNode::EnsureKeyFrameAfterWarmUp(
  FrameWaitResult wait, const Geometry & geometry, const sensor_msgs::msg::Image & image,
  const std::uint8_t * frame, std::size_t size, const std::shared_ptr<const void> & owner)
{
  if (!after_warm_up || wait.outcome != FrameWait::kReady) {
    return wait;
  }
  after_warm_up = false;
  if (HasKeyFrame(message.data.data(), message.data.size())) {
    return wait;
  }
  wait.lock.unlock();
  RCLCPP_WARN(
    get_logger(),
    "the warmed-up encoder did not start the stream with a keyframe (its pipeline ignores "
    "keyframe requests): rebuilding it for this image without warm-up");
  // Never under mtx (EnsureEncoder); a rebuild for the same geometry needs the old one gone.
  encoder.reset();
  if (!EnsureEncoder(geometry, image)) {
    return {FrameWait::kFailed, 0, {}};
  }
  return EncodeFrame(frame, size, owner);
}

H264EncodeNode::~H264EncodeNode()
{
  // The pipeline's threads write into message.data and cv_ready and use cv and mtx until the
  // encoder has stopped them, so it goes first (members would otherwise outlive it in reverse).
  encoder.reset();
}

void H264EncodeNode::ImageCallback(sensor_msgs::msg::Image::SharedPtr image)
{
  // A pipeline that has just started encodes slower than the camera sends for a while: what
  // queued up meanwhile is encoded first, in order of arrival, and this image waits its turn.
  if (backlog.CatchingUp()) {
    WarnIfDropped(backlog.Add(std::move(image)));
    return;
  }
  EncodeAndPublish(image);
}

void H264EncodeNode::TakeQueued()
{
  WarnIfDropped(backlog.TakeQueued(*subscription, nullptr));
}

void H264EncodeNode::WarnIfDropped(std::size_t dropped)
{
  if (dropped > 0) {
    RCLCPP_WARN_THROTTLE(
      get_logger(), *get_clock(), kWarnPeriodMs,
      "the encoder is too slow to catch up after starting: %llu image(s) dropped from its "
      "backlog of %zu",
      static_cast<unsigned long long>(backlog.DroppedTotal()),  // NOLINT(runtime/int)
      backlog.Size());
  }
}

void H264EncodeNode::EncodeAndPublish(const sensor_msgs::msg::Image::SharedPtr & image)
{
  // Saturating, so that with skip_frame <= 0 (nothing is ever selected) it cannot overflow.
  if (frame_counter < std::numeric_limits<std::int32_t>::max()) {
    ++frame_counter;
  }
  if (frame_counter != skip_frame) {
    return;
  }
  frame_counter = 0;

  if (image->encoding == "16UC1" || image->encoding == "mono16") {
    if (!ProcessGrayImage(image)) {
      return;
    }
  } else if (image->encoding == "rgb8" || image->encoding == "bgr8") {
    if (!ProcessRgbImage(image)) {
      return;
    }
  } else {
    // Publishing the last message again under this image's header would pass an old frame off
    // as this one.
    RCLCPP_WARN_THROTTLE(
      get_logger(), *get_clock(), kWarnPeriodMs,
      "image encoding '%s' is not supported (supported: rgb8, bgr8, mono16, 16UC1); nothing "
      "published",
      image->encoding.c_str());
    return;
  }
  // Under mtx, so that a late output buffer cannot be written into message.data while it is
  // being serialised: what goes out is always one whole buffer.
  std::lock_guard<std::mutex> lock(mtx);
  message.header = image->header;
  publisher->publish(message);
}

bool H264EncodeNode::ProcessRgbImage(sensor_msgs::msg::Image::SharedPtr image)
{
  return ProcessImage(*image, Format::RGB, 3, "h264_rgb", image);
}

bool H264EncodeNode::ProcessGrayImage(sensor_msgs::msg::Image::SharedPtr image)
{
  return ProcessImage(*image, Format::GRAY, 2, "h264_gray", image);
}

std::string H264EncodeNode::Describe(const Geometry & geometry)
{
  const int image_width = geometry.format == Format::GRAY ? geometry.width / 2 : geometry.width;
  return std::string(EncodingsOf(geometry.format)) + " " + std::to_string(image_width) + "x" +
         std::to_string(geometry.height);
}

std::size_t H264EncodeNode::UsableFrameBytes(
  const sensor_msgs::msg::Image & image, std::uint32_t bytes_per_pixel)
{
  const std::uint64_t row = std::uint64_t{image.width} * bytes_per_pixel;
  // A step shorter than a row cannot be right; the rows are then taken as packed.
  const std::uint64_t step = image.step >= row ? image.step : row;
  const std::uint64_t needed = step * image.height;

  const char * problem = nullptr;
  if (row == 0 || image.height == 0) {
    problem = "an empty image";
  } else if (
    needed > std::numeric_limits<std::uint32_t>::max() || row > INT_MAX || image.height > INT_MAX) {
    problem = "an image of 4 GiB or more";
  } else if (image.data.size() < needed) {
    problem = "fewer bytes than its size needs";
  }
  if (problem == nullptr) {
    return static_cast<std::size_t>(needed);
  }
  RCLCPP_WARN_THROTTLE(
    get_logger(), *get_clock(), kWarnPeriodMs,
    "image not encoded (%s): %s %ux%u step %u needs at least %llu bytes, received %zu", problem,
    image.encoding.c_str(), image.width, image.height, image.step,
    static_cast<unsigned long long>(needed), image.data.size());  // NOLINT(runtime/int)
  return 0;
}

void H264EncodeNode::HandleEncoderFailure()
{
  if (failure_handled) {
    return;
  }
  failure_handled = true;
  const std::string error = encoder->Error();
  if (frames_since_build == 0 && failed_without_frames == encoder_geometry) {
    // Built anew for the same frames, and failed again before giving one: this profile cannot
    // encode them. Pushing on would only rebuild and fail for every image.
    given_up = encoder_geometry;
    RCLCPP_WARN(
      get_logger(),
      "the rebuilt encoder pipeline failed again for %s frames (%s): images of "
      "this size and encoding are dropped until either changes",
      Describe(encoder_geometry).c_str(), error.c_str());
    return;
  }
  RCLCPP_ERROR(
    get_logger(),
    "encoder pipeline failed for %s frames (%s %dx%d into the pipeline): %s; "
    "rebuilding it with the next image",
    Describe(encoder_geometry).c_str(), encoder_geometry.format == Format::RGB ? "RGB" : "GRAY8",
    encoder_geometry.width, encoder_geometry.height, error.c_str());
  failed_without_frames =
    frames_since_build == 0 ? std::optional<Geometry>(encoder_geometry) : std::nullopt;
}

bool H264EncodeNode::EnsureEncoder(const Geometry & geometry, const sensor_msgs::msg::Image & image)
{
  if (encoder && encoder->Failed()) {
    HandleEncoderFailure();
  }
  if (given_up == geometry) {
    // Stops the failed pipeline, if it is still there; nothing is pushed for these frames.
    encoder.reset();
    return false;
  }
  if (encoder && !encoder->Failed() && encoder_geometry == geometry) {
    return true;
  }
  if (encoder && !encoder->Failed() && after_warm_up) {
    RCLCPP_INFO(
      get_logger(), "images are %s %ux%u, not the %s the encoder was warmed up for: rebuilding it",
      image.encoding.c_str(), image.width, image.height, Describe(encoder_geometry).c_str());
  } else if (encoder && !encoder->Failed()) {
    RCLCPP_INFO(
      get_logger(), "images changed from %s to %s %ux%u: rebuilding the encoder",
      Describe(encoder_geometry).c_str(), image.encoding.c_str(), image.width, image.height);
  }
  after_warm_up = false;
  if (first_frame) {
    first_frame = false;
    std::lock_guard<std::mutex> lock(mtx);
    message.data.reserve(
      static_cast<std::size_t>(image.width) * image.height *
      (geometry.format == Format::GRAY ? 1 : 3));
    message.data.clear();
  }
  // Never under mtx: stopping a pipeline waits for its streaming threads, which may be waiting
  // for mtx to hand over a frame.
  encoder.reset();
  // Images go on arriving while the pipeline is built and started.
  encoder = MakeWhileTaking(
    [&] {
      return std::make_unique<VideoEncoder>(
        geometry.width, geometry.height, kFrameRate, geometry.format, &message.data, &cv, &mtx,
        &cv_ready);
    },
    kTakeInterval, [this] { TakeQueued(); });
  SetUpAdaptation();
  given_up.reset();
  encoder_geometry = geometry;
  frames_since_build = 0;
  pushes_since_build = 0;
  StartCatchUp();
  failure_handled = false;
  late_reported = 0;
  return true;
}

bool H264EncodeNode::ProcessImage(
  const sensor_msgs::msg::Image & image, Format format, std::uint32_t bytes_per_pixel,
  const char * format_text, std::shared_ptr<const void> owner)
{
  // An image that cannot be a frame is never pushed: a wrongly sized buffer makes the pipeline
  // fail.
  const std::size_t frame_bytes = UsableFrameBytes(image, bytes_per_pixel);
  if (frame_bytes == 0) {
    return false;
  }
  Geometry geometry;
  geometry.format = format;
  geometry.width = static_cast<int>(format == Format::GRAY ? image.width * 2 : image.width);
  geometry.height = static_cast<int>(image.height);
  if (!EnsureEncoder(geometry, image)) {
    return false;
  }
  ReportLateSamples(*this, *encoder, "encoded frame(s)", &late_reported, kWarnPeriodMs);

  // bgr8 travels as RGB: the decoder gives rgb8 images, and raw_data holds the RGB frame that
  // was encoded, so the round-trip check compares like with like.
  const bool bgr = image.encoding == "bgr8";
  if (bgr) {
    BgrToRgb(image, frame_bytes / image.height, &converted);
  }
  const std::uint8_t * frame = bgr ? converted.data() : image.data.data();
  const std::size_t size = bgr ? converted.size() : frame_bytes;
  MeasureInputRate();
  if (follow_keyframe_requests && keyframe_requests.Due(SteadyNs())) {
    // A decoder lost a reference: this frame becomes a keyframe, which mends the stream
    // within one round trip instead of at the next periodic keyframe.
    encoder->RequestKeyFrame();
  }
  // Holds the hand-off mutex when the frame is ready, until the message is complete.
  // The image's own bytes are read in place while the pipeline holds the message; the
  // converted bgr8 frame lives in a member that the next image overwrites, so it is copied.
  if (bgr) {
    owner.reset();
  }
  const FrameWaitResult wait =
    EnsureKeyFrameAfterWarmUp(EncodeFrame(frame, size, owner), geometry, image, frame, size, owner);
  if (wait.outcome != FrameWait::kReady) {
    return false;
  }
  if (HasKeyFrame(message.data.data(), message.data.size())) {
    keyframe_requests.KeyFrameSent(StampNs(image.header.stamp));
  }
  ++frames_since_build;
  failed_without_frames.reset();
  message.format = format_text;
  if (original_frame) {
    if (bgr) {
      message.raw_data = converted;
    } else {
      message.raw_data = image.data;
    }
  }
  return true;
}

FrameWaitResult H264EncodeNode::EncodeFrame(
  const std::uint8_t * frame, std::size_t size, std::shared_ptr<const void> owner)
{
  // Only the very first push into a new pipeline may wait for it to start; a pipeline that
  // gives nothing keeps the executor no longer than the usual bound per image.
  const bool starting = pushes_since_build++ == 0;
  if (starting && !backlog.CatchingUp()) {
    // A pipeline built ahead of its first image (warm-up) has no catch-up running: what the
    // wait below takes off the queue must still be encoded, in order.
    StartCatchUp();
  }
  // A starting pipeline may take long enough for the subscription's queue to fill: the wait
  // takes what arrives meanwhile into the backlog.
  FrameWaitResult wait = PushAndWaitForFrame(
    *encoder, frame, static_cast<std::uint32_t>(size), mtx, cv, cv_ready,
    starting ? kStartWait : kEncodeWait,
    starting ? WhileWaiting{kTakeInterval, [this] { TakeQueued(); }} : WhileWaiting{},
    std::move(owner));
  if (wait.outcome == FrameWait::kFailed) {
    HandleEncoderFailure();
  } else if (wait.outcome == FrameWait::kTimedOut) {
    RCLCPP_INFO(get_logger(), "encode timeout, cv_ready is %d", wait.cv_ready);
    // The decoder misses this access unit; a keyframe next limits the damage to one frame.
    encoder->RequestKeyFrame();
  }
  return wait;
}

}  // namespace kestrova_h264
