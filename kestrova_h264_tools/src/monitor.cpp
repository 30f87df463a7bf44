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

// monitor: watches a camera topic, its H.264 topic and the decoded "_new" topic, and prints one
// status line a second (frame rates, bitrate, compression ratio, end-to-end latency, PSNR, and
// where every camera frame went: decoded, lost or still in flight). It serves the same figures,
// their history and the newest pictures on an HTTP dashboard. On exit it writes a PNG of the last
// matched frame (original | decoded | amplified difference) and a summary line.
//
// Frames are matched by header stamp (FrameLedger): the encoder and decoder copy the camera's
// header, so the decoded image with stamp S is the camera frame with stamp S after its round
// trip.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dashboard_page.hpp"
#include "dashboard_server.hpp"
#include "dashboard_state.hpp"
#include "frame_ledger.hpp"
#include "frame_stats.hpp"
#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "kestrova_h264_msgs/msg/encoder_status.hpp"
#include "parameters.hpp"
#include "png_writer.hpp"
#include "program_main.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace kestrova_h264_tools
{
namespace
{

using kestrova_h264_msgs::msg::DualCompressedImage;
using kestrova_h264_msgs::msg::EncoderStatus;
using sensor_msgs::msg::Image;

// Depth of the monitor's stream subscriptions.
constexpr size_t kStreamDepth = 30;

int64_t StampNs(const std_msgs::msg::Header & header)
{
  return static_cast<int64_t>(header.stamp.sec) * 1000000000 + header.stamp.nanosec;
}

FrameView ViewOf(const Image & image)
{
  return FrameView{image.data.data(), image.data.size(), image.width,
                   image.height,      image.step,        image.encoding};
}

// Counts and samples over one period (a second, or the whole run).
struct Tally
{
  uint64_t in = 0;
  uint64_t h264 = 0;
  uint64_t out = 0;
  uint64_t h264_bytes = 0;
  uint64_t raw_bytes = 0;    // raw size of the frames behind those H.264 bytes
  uint64_t ratio_bytes = 0;  // H.264 bytes whose raw size is known
  std::vector<double> latency_ms;
  std::vector<double> psnr_db;  // +inf for identical frames

  std::string Ratio() const
  {
    if (ratio_bytes == 0) {
      return "-";
    }
    // One decimal for small ratios (lossless depth), none for large ones.
    const double ratio = static_cast<double>(raw_bytes) / static_cast<double>(ratio_bytes);
    char text[32];
    std::snprintf(text, sizeof(text), ratio < 10.0 ? "%.1f:1" : "%.0f:1", ratio);
    return text;
  }

  // Latency percentiles and PSNR of the period into `f`.
  void Fill(StatusFigures * f) const
  {
    if (!latency_ms.empty()) {
      f->latency_p50_ms = Percentile(latency_ms, 50);
      f->latency_p99_ms = Percentile(latency_ms, 99);
    }
    double sum = 0.0;
    size_t finite = 0;
    for (double p : psnr_db) {
      if (std::isfinite(p)) {
        sum += p;
        ++finite;
      }
    }
    f->compared = psnr_db.size();
    f->identical = psnr_db.size() - finite;
    if (finite > 0) {
      f->psnr_db = sum / static_cast<double>(finite);
    }
  }
};

// PSNR of the whole run for the summary: "mean 36.09 dB min 30.12 dB (3 identical)",
// "lossless" or "-". `f` holds the run's figures (Tally::Fill of `total`).
std::string SummaryPsnr(const StatusFigures & f, const Tally & total)
{
  if (f.compared == 0) {
    return "-";
  }
  if (!f.psnr_db) {
    return "lossless";
  }
  double low = std::numeric_limits<double>::infinity();
  for (double p : total.psnr_db) {
    if (std::isfinite(p)) {
      low = std::min(low, p);
    }
  }
  char text[64];
  std::snprintf(text, sizeof(text), "mean %.2f dB min %.2f dB", *f.psnr_db, low);
  std::string out = text;
  if (f.identical > 0) {
    out += " (" + std::to_string(f.identical) + " identical)";
  }
  return out;
}

class Monitor : public rclcpp::Node
{
public:
  Monitor() : rclcpp::Node("monitor")
  {
    const auto topic = declare_parameter<std::string>(
      "topic", "/image_raw", Described("camera topic (sensor_msgs/msg/Image)"));
    auto h264_topic = declare_parameter<std::string>(
      "h264_topic", "",
      Described("the encoder's output (kestrova_h264_msgs/msg/DualCompressedImage); "
                "\"\" for <topic>/h264"));
    auto decoded_topic = declare_parameter<std::string>(
      "decoded_topic", "",
      Described("the decoder's output (sensor_msgs/msg/Image); \"\" for <topic>_new"));
    image_path_ = declare_parameter<std::string>(
      "image", "monitor.png", Described("comparison picture (PNG) written on exit"));
    // A range includes its bounds and lets NaN through: "above 0" is checked here.
    const auto above_zero = [](const double & value) { return value > 0.0; };
    amplify_ = DeclareChecked<double>(
      *this, "amplify", 8.0,
      DescribedDoubles("factor of the difference pictures", 0.0, 1000.0, "above 0"),
      "parameter 'amplify': must be above 0 and at most 1000", above_zero);
    const double window = DeclareChecked<double>(
      *this, "window", 1.0,
      DescribedDoubles(
        "seconds a camera frame waits for its decoded image before it counts as lost", 0.0, 60.0,
        "above 0"),
      "parameter 'window': must be above 0 and at most 60 seconds", above_zero);
    ledger_ = std::make_unique<FrameLedger>(static_cast<int64_t>(window * 1e9));
    const auto http_address = declare_parameter<std::string>(
      "http_address", "127.0.0.1",
      Described("address the dashboard listens on, an IPv4 or IPv6 literal; 0.0.0.0 for every "
                "interface (there is no authentication)"));
    const int64_t http_port = DeclareChecked<int64_t>(
      *this, "http_port", 8090,
      DescribedIntegers("the dashboard's TCP port; 0: no dashboard", 0, 65535),
      [](const int64_t & port) {
        return "parameter 'http_port': " + std::to_string(port) +
               " is not a port (1..65535, or 0 for no dashboard)";
      });
    const int64_t history = DeclareChecked<int64_t>(
      *this, "history", 600,
      DescribedIntegers("seconds of history in the dashboard's charts", 1, 86400),
      [](const int64_t & seconds) {
        return "parameter 'history': " + std::to_string(seconds) +
               " must be 1..86400 seconds of charts";
      });
    if (h264_topic.empty()) {
      h264_topic = topic + "/h264";
    }
    if (decoded_topic.empty()) {
      decoded_topic = topic + "_new";
    }

    dashboard_ = std::make_unique<DashboardState>(static_cast<size_t>(history), amplify_, 640);
    if (http_port != 0) {
      try {
        server_ =
          std::make_unique<DashboardServer>(http_address, static_cast<int>(http_port), *dashboard_);
      } catch (const MissingWebFiles &) {
        throw;
      } catch (const std::exception & e) {
        throw std::runtime_error(
          std::string(e.what()) +
          " (parameters 'http_address' and 'http_port'; "
          "0 turns the dashboard off)");
      }
    }

    // A second of a 30 Hz stream: coders that catch up after starting publish in bursts, and
    // the monitor must see every message to count honestly.
    const rclcpp::QoS stream_qos(kStreamDepth);
    camera_sub_ = create_subscription<Image>(
      topic, stream_qos, [this](Image::SharedPtr m) { OnCamera(std::move(m)); });
    h264_sub_ = create_subscription<DualCompressedImage>(
      h264_topic, stream_qos, [this](DualCompressedImage::SharedPtr m) { OnH264(*m); });
    decoded_sub_ = create_subscription<Image>(
      decoded_topic, stream_qos, [this](Image::SharedPtr m) { OnDecoded(std::move(m)); });
    // The encoder's view of its link (target bitrate, link estimate), shown while it is fresh.
    status_sub_ = create_subscription<EncoderStatus>(
      h264_topic + "/status", rclcpp::QoS(10), [this](EncoderStatus::SharedPtr m) {
        encoder_status_ = *m;
        encoder_status_ns_ = now().nanoseconds();
      });
    timer_ = create_wall_timer(std::chrono::seconds(1), [this] { PrintStatus(); });
    started_ns_ = last_status_ns_ = now().nanoseconds();
    RCLCPP_INFO(
      get_logger(), "watching %s, %s and %s", camera_sub_->get_topic_name(),
      h264_sub_->get_topic_name(), decoded_sub_->get_topic_name());
    if (server_) {
      RCLCPP_INFO(get_logger(), "dashboard at %s", server_->url().c_str());
      if (!server_->charts_available()) {
        RCLCPP_WARN(
          get_logger(),
          "dashboard: no chart library in /usr/share/javascript/dygraphs "
          "(Debian package libjs-dygraphs); the page shows no charts");
      }
    }
  }

  /// Writes the comparison picture and prints the summary line. Returns false when the
  /// picture could not be written.
  bool Finish()
  {
    // Frames whose window ran out are lost; the others stay in flight.
    ledger_->Evict(now().nanoseconds());
    std::string image = "no decoded frame matched a camera frame, no picture written";
    bool ok = true;
    if (last_original_.owner && last_decoded_.owner) {
      uint32_t width = 0;
      uint32_t height = 0;
      const auto picture =
        ComparisonPicture(last_original_.view, last_decoded_.view, amplify_, &width, &height);
      try {
        WritePngRgb(image_path_, width, height, picture);
        image = "picture " + std::filesystem::absolute(image_path_).string();
      } catch (const std::exception & e) {
        RCLCPP_ERROR(get_logger(), "%s", e.what());
        image = "picture not written";
        ok = false;
      }
    }
    std::printf("%s; %s\n", Summary(true).c_str(), image.c_str());
    std::fflush(stdout);
    return ok;
  }

private:
  void OnCamera(Image::SharedPtr image)
  {
    ++second_.in;
    ++total_.in;
    last_raw_size_ = image->data.size();
    const int64_t stamp = StampNs(image->header);
    const FrameView view = ViewOf(*image);
    ledger_->OnCamera(stamp, now().nanoseconds(), SharedFrame{std::move(image), view});
  }

  void OnH264(const DualCompressedImage & message)
  {
    ++second_.h264;
    ++total_.h264;
    second_.h264_bytes += message.data.size();
    total_.h264_bytes += message.data.size();
    // Raw size of the frame: the camera frame with the same stamp, else the latest one.
    const SharedFrame * original = ledger_->WaitingFrame(StampNs(message.header));
    const uint64_t raw = original ? original->view.size : last_raw_size_;
    if (raw > 0) {
      for (Tally * t : {&second_, &total_}) {
        t->raw_bytes += raw;
        t->ratio_bytes += message.data.size();
      }
    }
  }

  void OnDecoded(Image::SharedPtr decoded)
  {
    const int64_t stamp = StampNs(decoded->header);
    const int64_t now_ns = now().nanoseconds();
    const double latency_ms = static_cast<double>(now_ns - stamp) / 1e6;
    ++second_.out;
    ++total_.out;
    second_.latency_ms.push_back(latency_ms);
    total_.latency_ms.push_back(latency_ms);
    const std::optional<SharedFrame> original = ledger_->OnDecoded(stamp, now_ns);
    if (!original) {
      return;  // late or without a camera frame: counted, nothing to compare
    }
    const FrameView view = ViewOf(*decoded);
    const auto psnr = Psnr(original->view, view);
    if (psnr) {
      second_.psnr_db.push_back(*psnr);
      total_.psnr_db.push_back(*psnr);
      last_original_ = *original;
      last_decoded_ = SharedFrame{std::move(decoded), view};
      dashboard_->SetPicture(last_original_, last_decoded_);
    } else if (!layout_warned_) {
      layout_warned_ = true;
      RCLCPP_WARN(
        get_logger(), "decoded %ux%u %s cannot be compared with the camera's %ux%u %s", view.width,
        view.height, view.encoding.c_str(), original->view.width, original->view.height,
        original->view.encoding.c_str());
    }
  }

  // The summary line: at exit, or so far (for the dashboard).
  std::string Summary(bool at_exit) const
  {
    const double seconds = static_cast<double>(now().nanoseconds() - started_ns_) / 1e9;
    const double mbits = seconds > 0.0 ? total_.h264_bytes * 8.0 / seconds / 1e6 : 0.0;
    StatusFigures f;
    total_.Fill(&f);
    const LedgerCounts frames = ledger_->counts();
    char startup[80] = "no decoded frame";
    if (const auto startup_ns = ledger_->startup_ns()) {
      std::snprintf(
        startup, sizeof(startup), "start-up %.2f s to the first decoded frame",
        static_cast<double>(*startup_ns) / 1e9);
    }
    char line[768];
    std::snprintf(
      line, sizeof(line),
      "monitor summary: %" PRIu64 " frames in: %" PRIu64 " decoded (%" PRIu64 " late), %" PRIu64
      " lost (%" PRIu64 " before the first decoded frame), %" PRIu64 " in flight%s; %" PRIu64
      " h264, %" PRIu64 " out (%" PRIu64
      " without a camera frame) in %.1f s; %s; h264 %.2f "
      "Mbit/s ratio %s; latency %s; PSNR %s",
      frames.in, frames.decoded, frames.late, frames.lost, frames.lost_at_startup, frames.in_flight,
      at_exit ? " at exit" : "", total_.h264, total_.out, frames.unmatched, seconds, startup, mbits,
      total_.Ratio().c_str(), LatencyText(f).c_str(), SummaryPsnr(f, total_).c_str());
    return line;
  }

  void PrintStatus()
  {
    const int64_t now_ns = now().nanoseconds();
    ledger_->Evict(now_ns);
    const double seconds = std::max(1e-3, static_cast<double>(now_ns - last_status_ns_) / 1e9);
    last_status_ns_ = now_ns;
    StatusFigures f;
    f.time_s = static_cast<double>(now_ns - started_ns_) / 1e9;
    f.in_rate = second_.in / seconds;
    f.h264_rate = second_.h264 / seconds;
    f.out_rate = second_.out / seconds;
    f.mbits = second_.h264_bytes * 8.0 / seconds / 1e6;
    f.ratio = second_.Ratio();
    second_.Fill(&f);
    const LedgerCounts frames = ledger_->counts();
    f.in = frames.in;
    f.decoded = frames.decoded;
    f.lost = frames.lost;
    f.in_flight = frames.in_flight;
    if (const auto startup_ns = ledger_->startup_ns()) {
      f.startup_s = static_cast<double>(*startup_ns) / 1e9;
    }
    if (encoder_status_ && now_ns - encoder_status_ns_ <= kEncoderStatusFreshNs) {
      if (encoder_status_->adaptive) {
        f.target_mbits = encoder_status_->target_bitrate / 1000.0;
      }
      if (encoder_status_->link_estimate > 0.0) {
        f.link_mbits = encoder_status_->link_estimate / 1000.0;
      }
    }
    // The page gets exactly what the line shows.
    dashboard_->SetStatus(f, Summary(false));
    std::printf("%s\n", FormatStatusLine(f).c_str());
    std::fflush(stdout);
    second_ = Tally();
  }

  std::string image_path_;
  double amplify_ = 8.0;
  int64_t started_ns_ = 0;
  int64_t last_status_ns_ = 0;
  // The encoder publishes its status once a second: older than three, it is gone.
  static constexpr int64_t kEncoderStatusFreshNs = 3'000'000'000;
  rclcpp::Subscription<EncoderStatus>::SharedPtr status_sub_;
  std::optional<EncoderStatus> encoder_status_;
  int64_t encoder_status_ns_ = 0;
  std::unique_ptr<FrameLedger> ledger_;  // camera frames waiting, decoded, lost
  uint64_t last_raw_size_ = 0;
  bool layout_warned_ = false;
  SharedFrame last_original_;  // the newest compared pair
  SharedFrame last_decoded_;
  Tally second_;
  Tally total_;
  std::unique_ptr<DashboardState> dashboard_;
  std::unique_ptr<DashboardServer> server_;  // after dashboard_: stops before it goes
  rclcpp::Subscription<Image>::SharedPtr camera_sub_;
  rclcpp::Subscription<DualCompressedImage>::SharedPtr h264_sub_;
  rclcpp::Subscription<Image>::SharedPtr decoded_sub_;
  rclcpp::TimerBase::SharedPtr timer_;
};

}  // namespace
}  // namespace kestrova_h264_tools

int main(int argc, char ** argv)
{
  return kestrova_h264_tools::RunProgram<kestrova_h264_tools::Monitor>(argc, argv, "monitor");
}
