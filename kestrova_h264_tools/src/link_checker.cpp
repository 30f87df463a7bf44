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

// link_checker: the link benchmark's recorder on either host. One line per message on stdout,
// times on the system clock (hosts simulated on one machine share it):
//   D <index> <stamp_ns> <arrival_ns> <psnr_db>   decoded image (index -1: tag unreadable,
//                                                 PSNR "-": not measured, "inf": identical)
//   E <stamp_ns> <arrival_ns> <bytes>             encoded frame (H.264 bytes)
//   T <arrival_ns> <target_kbit> <link_kbit> <adaptive>      encoder status
//   F <arrival_ns> <receive_kbit> <queuing_ms> <keyframe_request> <frames_missing>
//                                                 decoder feedback
// A decoded image's index is read from its frame tag at arrival; its original is regenerated
// from the index (LinkScene with the camera's seed and detail) and compared, outside the tag,
// on a worker thread so that arrival times stay exact. When the worker falls behind by more
// than `queue` images, the newer ones are recorded without PSNR.
//
// Parameters: decoded_topic, h264_topic, status_topic, feedback_topic ("" for none; all ""
// by default), width/height (the size to prepare the scene for; 1280x720), seed, detail,
// queue (30).

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kestrova_h264_msgs/msg/decoder_feedback.hpp"
#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "kestrova_h264_msgs/msg/encoder_status.hpp"
#include "link_scene.hpp"
#include "parameters.hpp"
#include "program_main.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace kestrova_h264_tools
{
namespace
{

using kestrova_h264_msgs::msg::DecoderFeedback;
using kestrova_h264_msgs::msg::DualCompressedImage;
using kestrova_h264_msgs::msg::EncoderStatus;
using sensor_msgs::msg::Image;

int64_t SystemNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
           std::chrono::system_clock::now().time_since_epoch())
    .count();
}

long long StampNs(const builtin_interfaces::msg::Time & stamp)
{
  return static_cast<long long>(stamp.sec) * 1000000000LL + stamp.nanosec;
}

// A decoded image waiting for its PSNR.
struct Pending
{
  Image::ConstSharedPtr image;  // null: recorded without PSNR
  std::optional<uint64_t> index;
  long long stamp_ns = 0;
  long long arrival_ns = 0;
};

class LinkChecker : public rclcpp::Node
{
public:
  LinkChecker() : Node("link_checker")
  {
    const auto topic = [this](const char * name, const char * what) {
      return declare_parameter<std::string>(name, "", Described(what));
    };
    const auto decoded_topic = topic("decoded_topic", "decoded images (sensor_msgs/msg/Image)");
    const auto h264_topic = topic("h264_topic", "encoded frames (DualCompressedImage)");
    const auto status_topic = topic("status_topic", "encoder status (EncoderStatus)");
    const auto feedback_topic = topic("feedback_topic", "decoder reports (DecoderFeedback)");
    width_ = static_cast<uint32_t>(DeclareChecked<int64_t>(
      *this, "width", 1280, DescribedIntegers("expected frame width", 144, 8192),
      "parameter 'width': must be between 144 and 8192"));
    height_ = static_cast<uint32_t>(DeclareChecked<int64_t>(
      *this, "height", 720, DescribedIntegers("expected frame height", 64, 8192),
      "parameter 'height': must be between 64 and 8192"));
    seed_ = static_cast<uint32_t>(DeclareChecked<int64_t>(
      *this, "seed", LinkScene::kDefaultSeed,
      DescribedIntegers("the camera's scene seed", 0, UINT32_MAX),
      "parameter 'seed': must be between 0 and 4294967295"));
    detail_ = DeclareChecked<double>(
      *this, "detail", LinkScene::kDefaultDetail,
      DescribedDoubles("the camera's scene detail", 0.0, 4.0),
      "parameter 'detail': must be between 0 and 4",
      [](const double & v) { return !std::isnan(v); });
    queue_limit_ = static_cast<size_t>(DeclareChecked<int64_t>(
      *this, "queue", 30, DescribedIntegers("images waiting for PSNR at most", 1, 1000),
      "parameter 'queue': must be between 1 and 1000"));

    const rclcpp::QoS qos(10);
    if (!decoded_topic.empty()) {
      scene_ = std::make_unique<LinkScene>(width_, height_, seed_, detail_);
      images_ = create_subscription<Image>(
        decoded_topic, qos, [this](Image::ConstSharedPtr image) { OnImage(image); });
    }
    if (!h264_topic.empty()) {
      h264_ = create_subscription<DualCompressedImage>(
        h264_topic, qos, [this](DualCompressedImage::ConstSharedPtr message) {
          Print(
            "E %lld %lld %zu\n", StampNs(message->header.stamp), static_cast<long long>(SystemNs()),
            message->data.size());
        });
    }
    if (!status_topic.empty()) {
      status_ = create_subscription<EncoderStatus>(
        status_topic, qos, [this](EncoderStatus::ConstSharedPtr status) {
          Print(
            "T %lld %.1f %.1f %d\n", static_cast<long long>(SystemNs()), status->target_bitrate,
            status->link_estimate, status->adaptive ? 1 : 0);
        });
    }
    if (!feedback_topic.empty()) {
      feedback_ = create_subscription<DecoderFeedback>(
        feedback_topic, rclcpp::QoS(10).best_effort(),
        [this](DecoderFeedback::ConstSharedPtr report) {
          Print(
            "F %lld %.1f %.1f %d %llu\n", static_cast<long long>(SystemNs()),
            report->receive_rate / 1000.0, report->queuing_delay, report->keyframe_request ? 1 : 0,
            static_cast<unsigned long long>(report->frames_missing));
        });
    }
    // Last: nothing after it may throw while the thread runs.
    if (images_) {
      worker_ = std::thread([this]() { Work(); });
    }
  }

  bool Finish()
  {
    if (worker_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        stopping_ = true;
      }
      queue_cv_.notify_all();
      worker_.join();
    }
    return true;
  }

private:
  template <typename... Args>
  void Print(const char * format, Args... args)
  {
    std::lock_guard<std::mutex> lock(print_mutex_);
    std::printf(format, args...);
    std::fflush(stdout);
  }

  void OnImage(const Image::ConstSharedPtr & image)
  {
    Pending pending;
    pending.arrival_ns = SystemNs();
    pending.stamp_ns = StampNs(image->header.stamp);
    if (image->encoding == "rgb8" && image->data.size() >= size_t{image->step} * image->height) {
      pending.index = FrameTag::Read(image->data.data(), image->width, image->height, image->step);
    }
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (pending.index && queue_.size() < queue_limit_) {
        pending.image = image;
      }
      queue_.push_back(std::move(pending));
    }
    queue_cv_.notify_one();
  }

  void Work()
  {
    std::vector<uint8_t> original;
    for (;;) {
      Pending pending;
      {
        std::unique_lock<std::mutex> lock(queue_mutex_);
        queue_cv_.wait(lock, [this]() { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
          return;
        }
        pending = std::move(queue_.front());
        queue_.pop_front();
      }
      std::string psnr = "-";
      if (pending.image) {
        const Image & image = *pending.image;
        if (image.width != scene_->width() || image.height != scene_->height()) {
          scene_ = std::make_unique<LinkScene>(image.width, image.height, seed_, detail_);
        }
        scene_->Render(*pending.index, original);
        const auto db = PsnrRgbOutside(
          original.data(), image.width * 3, image.data.data(), image.step, image.width,
          image.height, FrameTag::Area());
        if (db) {
          char text[32];
          std::snprintf(text, sizeof(text), "%.3f", *db);
          psnr = std::isinf(*db) ? "inf" : text;
        }
      }
      Print(
        "D %lld %lld %lld %s\n", pending.index ? static_cast<long long>(*pending.index) : -1LL,
        pending.stamp_ns, pending.arrival_ns, psnr.c_str());
    }
  }

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t seed_ = 0;
  double detail_ = 0.0;
  size_t queue_limit_ = 30;
  std::unique_ptr<LinkScene> scene_;  // the worker's, once it runs

  std::mutex print_mutex_;
  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<Pending> queue_;
  bool stopping_ = false;
  std::thread worker_;

  rclcpp::Subscription<Image>::SharedPtr images_;
  rclcpp::Subscription<DualCompressedImage>::SharedPtr h264_;
  rclcpp::Subscription<EncoderStatus>::SharedPtr status_;
  rclcpp::Subscription<DecoderFeedback>::SharedPtr feedback_;
};

}  // namespace
}  // namespace kestrova_h264_tools

int main(int argc, char ** argv)
{
  return kestrova_h264_tools::RunProgram<kestrova_h264_tools::LinkChecker>(
    argc, argv, "link_checker");
}
