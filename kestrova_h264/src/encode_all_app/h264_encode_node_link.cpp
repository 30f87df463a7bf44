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

// H264EncodeNode's side of the link: its parameters, the decoders' receiver reports (keyframe
// requests and the congestion control that sets the encoder's bitrate) and its status topic.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "h264_encode_node.hpp"

namespace kestrova_h264
{

namespace
{

// At most one warning about implausible reports per this many milliseconds.
constexpr int kWarnPeriodMs = 2000;
// The bitrate is set again when the target moved by this fraction, and the status published
// when it moved by the second (besides once a second).
constexpr double kApplyStep = 0.03;
constexpr double kPublishStep = 0.10;
// Start of the target when the encoder element does not tell its bitrate, kbit/s.
constexpr double kDefaultStartKbps = 4000.0;

rcl_interfaces::msg::ParameterDescriptor Described(
  const std::string & text, std::int64_t from = 0, std::int64_t to = 0)
{
  rcl_interfaces::msg::ParameterDescriptor descriptor;
  descriptor.description = text;
  if (from < to) {
    rcl_interfaces::msg::IntegerRange range;
    range.from_value = from;
    range.to_value = to;
    range.step = 0;  // every integer in between
    descriptor.integer_range.push_back(range);
  }
  return descriptor;
}

}  // namespace

std::int64_t H264EncodeNode::SteadyNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
           std::chrono::steady_clock::now().time_since_epoch())
    .count();
}

std::int64_t H264EncodeNode::StampNs(const builtin_interfaces::msg::Time & stamp)
{
  return std::int64_t{stamp.sec} * 1000000000 + stamp.nanosec;
}

void H264EncodeNode::DeclareLinkParameters(const std::string & output_topic)
{
  adaptive_bitrate = declare_parameter<bool>(
    "adaptive_bitrate", false,
    Described("follow the link: set the encoder's bitrate from the decoders' reports"));
  const std::int64_t min_kbps = declare_parameter<std::int64_t>(
    "min_bitrate", 300, Described("lowest bitrate the link adaptation sets, kbit/s", 1, 10000000));
  const std::int64_t max_kbps = declare_parameter<std::int64_t>(
    "max_bitrate", 20000,
    Described("highest bitrate the link adaptation sets, kbit/s", 1, 10000000));
  follow_keyframe_requests = declare_parameter<bool>(
    "keyframe_requests", true,
    Described("force a keyframe when a decoder reports a lost frame (at most one per 200 ms)"));
  if (min_kbps > max_kbps) {
    throw std::invalid_argument(
      "parameter 'min_bitrate' (" + std::to_string(min_kbps) +
      " kbit/s) is above parameter 'max_bitrate' (" + std::to_string(max_kbps) + " kbit/s)");
  }
  RateLimits limits;
  limits.min_bps = static_cast<double>(min_kbps) * 1000.0;
  limits.max_bps = static_cast<double>(max_kbps) * 1000.0;
  limits.start_bps = kDefaultStartKbps * 1000.0;
  adapter = std::make_unique<BitrateAdapter>(limits);
  // Reports are periodic and a lost one is superseded by the next: best effort, as published.
  feedback_subscription = create_subscription<kestrova_h264_msgs::msg::DecoderFeedback>(
    output_topic + "/feedback", rclcpp::QoS(10).best_effort(),
    std::bind(&H264EncodeNode::OnFeedback, this, std::placeholders::_1));
  status_publisher = create_publisher<kestrova_h264_msgs::msg::EncoderStatus>(
    output_topic + "/status", rclcpp::QoS(10));
  status_timer = create_wall_timer(std::chrono::seconds(1), [this] { PublishStatus(); });
}

void H264EncodeNode::OnFeedback(kestrova_h264_msgs::msg::DecoderFeedback::SharedPtr feedback)
{
  if (follow_keyframe_requests && feedback->keyframe_request) {
    keyframe_requests.Request(StampNs(feedback->newest_stamp));
  }
  LinkReport report;
  report.interval = feedback->interval;
  report.interval_frames = feedback->interval_frames;
  report.interval_missing = feedback->interval_missing;
  report.interval_bytes = feedback->interval_bytes;
  report.queuing_delay = feedback->queuing_delay;
  report.delay_gradient = feedback->delay_gradient;
  if (!adapter->OnReport(feedback->decoder_id, report, SteadyNs())) {
    RCLCPP_WARN_THROTTLE(
      get_logger(), *get_clock(), kWarnPeriodMs,
      "receiver report from '%s' ignored: implausible figures (interval %g s, %llu bytes, "
      "queuing delay %g ms, gradient %g ms/s); %llu ignored so far",
      feedback->decoder_id.c_str(), feedback->interval,
      static_cast<unsigned long long>(feedback->interval_bytes),  // NOLINT(runtime/int)
      feedback->queuing_delay, feedback->delay_gradient,
      static_cast<unsigned long long>(adapter->refused()));  // NOLINT(runtime/int)
    return;
  }
  ApplyTarget();
}

void H264EncodeNode::ApplyTarget()
{
  const double kbps = adapter->Target(SteadyNs()) / 1000.0;
  if (!adapting || !encoder) {
    return;
  }
  // The encoder is told kFrameRate frames a second whatever the camera's rate, and its rate
  // control spends bitrate / kFrameRate bits per frame: the element gets the target scaled to
  // the rate at which images really come.
  const double scale = input_fps > 0.0 ? kFrameRate / input_fps : 1.0;
  const double element_kbps = kbps * scale;
  if (
    applied_kbps <= 0.0 || std::fabs(kbps - applied_kbps) >= kApplyStep * applied_kbps ||
    std::fabs(element_kbps - element_kbps_set) >= kApplyStep * element_kbps_set) {
    encoder->SetBitrate(element_kbps);
    applied_kbps = kbps;
    element_kbps_set = element_kbps;
  }
  if (
    published_kbps <= 0.0 ?
      applied_kbps > 0.0 :
      std::fabs(applied_kbps - published_kbps) >= kPublishStep * published_kbps) {
    PublishStatus();
  }
}

void H264EncodeNode::MeasureInputRate()
{
  const std::int64_t now = SteadyNs();
  const double seconds = (now - last_image_ns) / 1e9;
  last_image_ns = now;
  // A pause of a second or more is no frame interval.
  if (seconds <= 0.0 || seconds >= 1.0) {
    return;
  }
  // Intervals are averaged, not rates: the mean of 1 / interval over jittery arrivals is above
  // the real rate.
  input_interval = input_interval > 0.0 ? 0.95 * input_interval + 0.05 * seconds : seconds;
  input_fps = std::clamp(1.0 / input_interval, 1.0, 240.0);
  if (adapting) {
    ApplyTarget();
  }
}

void H264EncodeNode::SetUpAdaptation()
{
  const BitrateControl control = encoder->Bitrate();
  if (!adaptive_bitrate) {
    return;
  }
  if (!control.adjustable) {
    adapting = false;
    if (!bitrate_warned) {
      bitrate_warned = true;
      RCLCPP_WARN(
        get_logger(),
        "adaptive_bitrate is on, but the bitrate cannot follow the link: %s; "
        "it stays as the profile sets it",
        control.reason.c_str());
    }
    return;
  }
  if (!adapting && control.initial_kbps > 0.0) {
    // The first encoder's own bitrate is where the adaptation starts.
    RateLimits limits;
    limits.min_bps = static_cast<double>(get_parameter("min_bitrate").as_int()) * 1000.0;
    limits.max_bps = static_cast<double>(get_parameter("max_bitrate").as_int()) * 1000.0;
    limits.start_bps = control.initial_kbps * 1000.0;
    adapter = std::make_unique<BitrateAdapter>(limits);
    RCLCPP_INFO(
      get_logger(), "bitrate follows the link: %s from %.0f kbit/s within [%.0f, %.0f] kbit/s",
      control.element.c_str(),
      std::clamp(control.initial_kbps, limits.min_bps / 1000.0, limits.max_bps / 1000.0),
      limits.min_bps / 1000.0, limits.max_bps / 1000.0);
  }
  adapting = true;
  // A rebuilt encoder goes on at the adapted bitrate.
  applied_kbps = 0.0;
  element_kbps_set = 0.0;
  ApplyTarget();
}

void H264EncodeNode::PublishStatus()
{
  const std::int64_t now = SteadyNs();
  kestrova_h264_msgs::msg::EncoderStatus status;
  status.header.stamp = get_clock()->now();
  status.adaptive = adapting;
  status.target_bitrate = adapting ? applied_kbps : 0.0;
  status.link_estimate = adapter->LinkEstimate(now) / 1000.0;
  status.decoders = static_cast<std::uint32_t>(adapter->Decoders(now));
  status.keyframes_requested = keyframe_requests.forced();
  status.keyframe_requests_limited = keyframe_requests.merged();
  status_publisher->publish(status);
  published_kbps = status.target_bitrate;
}

}  // namespace kestrova_h264
