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

// pipeline_benchmark: the whole chain as a user runs it, measured from the camera's stamp.
// Starts encode_all_app, decode_all_app and camera_source as processes, counts what the camera
// published and what came out decoded, and prints the latency of every decoded frame (arrival
// minus camera stamp), from the very first frame on.
//
//   pipeline_benchmark [seconds=10] [width=1280] [height=720] [rate=30.0] [encoding=rgb8]
//                      [camera-first]

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kestrova_h264/image_memory.hpp"
#include "kestrova_h264_msgs/msg/dual_compressed_image.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace
{

// A second of a 30 Hz stream: coders catching up after their start publish in bursts, and
// every message must be counted.
constexpr size_t kStreamDepth = 30;

// The installed program `package/name` on AMENT_PREFIX_PATH, or "".
std::string FindProgram(const std::string & package, const std::string & name)
{
  const char * prefixes = std::getenv("AMENT_PREFIX_PATH");
  std::stringstream list(prefixes != nullptr ? prefixes : "");
  std::string prefix;
  while (std::getline(list, prefix, ':')) {
    const std::string path = prefix + "/lib/" + package + "/" + name;
    if (access(path.c_str(), X_OK) == 0) {
      return path;
    }
  }
  return "";
}

// Starts a program with its output in `log`; it dies with this process.
pid_t Start(
  const std::string & path, const std::vector<std::string> & args, const std::string & log)
{
  std::vector<std::string> text{path};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto & a : text) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (
      std::freopen(log.c_str(), "w", stdout) == nullptr ||
      std::freopen(log.c_str(), "a", stderr) == nullptr) {
      _exit(127);
    }
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid)
{
  kill(pid, SIGINT);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

double Percentile(std::vector<double> values, double p)
{
  if (values.empty()) {
    return 0.0;
  }
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// How far a stream got and where its stamps skip frames ("at 3.20 s: 62" for each gap longer
// than one and a half frame periods), in seconds from the first raw frame's stamp.
void PrintGaps(
  const char * what, std::vector<std::int64_t> stamps, std::int64_t first_stamp, double period_ns)
{
  std::sort(stamps.begin(), stamps.end());
  auto seconds_of = [first_stamp](std::int64_t stamp) {
    return static_cast<double>(stamp - first_stamp) / 1e9;
  };
  std::string gaps;
  std::size_t missing_total = 0;
  for (std::size_t i = 1; i < stamps.size(); ++i) {
    const double gap = static_cast<double>(stamps[i] - stamps[i - 1]);
    if (gap > 1.5 * period_ns) {
      const auto missing = static_cast<std::size_t>(gap / period_ns + 0.5) - 1;
      missing_total += missing;
      char text[64];
      std::snprintf(text, sizeof(text), " at %.2f s: %zu;", seconds_of(stamps[i - 1]), missing);
      gaps += text;
    }
  }
  std::printf(
    "pipeline_benchmark: %s: %zu from %.2f to %.2f s, %zu missing between%s\n", what, stamps.size(),
    stamps.empty() ? 0.0 : seconds_of(stamps.front()),
    stamps.empty() ? 0.0 : seconds_of(stamps.back()), missing_total,
    gaps.empty() ? "" : (" (" + gaps.substr(1, gaps.size() - 2) + ")").c_str());
}

}  // namespace

int main(int argc, char ** argv)
{
  // As the programs it measures: image buffers are reused, not faulted in for every frame.
  kestrova_h264::KeepImageMemory();
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::string width = argc > 2 ? argv[2] : "1280";
  const std::string height = argc > 3 ? argv[3] : "720";
  const std::string rate = argc > 4 ? argv[4] : "30.0";
  const std::string encoding = argc > 5 ? argv[5] : "rgb8";
  // "camera-first": the camera streams before the encoder and decoder start (a decoder joining
  // a running stream); only frames stamped after both are up count.
  const bool camera_first = argc > 6 && std::string(argv[6]) == "camera-first";
  const std::string encoder = FindProgram("kestrova_h264", "encode_all_app");
  const std::string decoder = FindProgram("kestrova_h264", "decode_all_app");
  const std::string camera = FindProgram("kestrova_h264_tools", "camera_source");
  if (encoder.empty() || decoder.empty() || camera.empty()) {
    std::fprintf(stderr, "pipeline_benchmark: source the workspace's setup.bash first\n");
    return 1;
  }
  if (std::getenv("ROS_LOCALHOST_ONLY") == nullptr) {
    setenv("ROS_LOCALHOST_ONLY", "1", 1);
  }
  const std::string domain = std::to_string(100 + getpid() % 100);
  setenv("ROS_DOMAIN_ID", domain.c_str(), 1);

  rclcpp::init(argc, argv, rclcpp::InitOptions(), rclcpp::SignalHandlerOptions::None);
  auto node = std::make_shared<rclcpp::Node>("pipeline_benchmark");
  std::mutex mutex;
  std::vector<double> latency_ms;
  std::int64_t from_stamp = 0;
  std::size_t mismatched = 0;
  auto stamp_of = [](const auto & message) {
    return std::int64_t{message.header.stamp.sec} * 1000000000 + message.header.stamp.nanosec;
  };
  std::vector<double> raw_ms;
  // Stamps as each stream delivered them, for the gaps report.
  std::vector<std::int64_t> raw_stamps, h264_stamps, decoded_stamps;
  auto raw = node->create_subscription<sensor_msgs::msg::Image>(
    "/image_raw", rclcpp::QoS(kStreamDepth), [&](sensor_msgs::msg::Image::SharedPtr image) {
      std::lock_guard<std::mutex> lock(mutex);
      if (stamp_of(*image) >= from_stamp) {
        raw_ms.push_back(static_cast<double>(node->now().nanoseconds() - stamp_of(*image)) / 1e6);
        raw_stamps.push_back(stamp_of(*image));
      }
    });
  auto out = node->create_subscription<sensor_msgs::msg::Image>(
    "/image_raw_new", rclcpp::QoS(kStreamDepth), [&](sensor_msgs::msg::Image::SharedPtr image) {
      const std::int64_t now = node->now().nanoseconds();
      std::lock_guard<std::mutex> lock(mutex);
      if (stamp_of(*image) < from_stamp) {
        return;
      }
      decoded_stamps.push_back(stamp_of(*image));
      if (
        image->width != static_cast<std::uint32_t>(std::stoi(width)) ||
        image->height != static_cast<std::uint32_t>(std::stoi(height))) {
        ++mismatched;
      }
      latency_ms.push_back(static_cast<double>(now - stamp_of(*image)) / 1e6);
    });
  std::vector<double> h264_ms;
  auto h264 = node->create_subscription<kestrova_h264_msgs::msg::DualCompressedImage>(
    "/image_raw/h264", rclcpp::QoS(kStreamDepth),
    [&](kestrova_h264_msgs::msg::DualCompressedImage::SharedPtr message) {
      const std::int64_t now = node->now().nanoseconds();
      const std::int64_t stamp = stamp_of(*message);
      std::lock_guard<std::mutex> lock(mutex);
      if (stamp < from_stamp) {
        return;
      }
      h264_stamps.push_back(stamp);
      h264_ms.push_back(static_cast<double>(now - stamp) / 1e6);
    });
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(node);
  std::thread spinner([&] { executor.spin(); });

  const std::string logs = "/tmp/pipeline_benchmark." + std::to_string(getpid());
  const std::vector<std::string> camera_args{"--ros-args",           "-p", "width:=" + width, "-p",
                                             "height:=" + height,    "-p", "rate:=" + rate,   "-p",
                                             "encoding:=" + encoding};
  pid_t source = -1;
  if (camera_first) {
    source = Start(camera, camera_args, logs + ".camera.log");
  }
  const pid_t decode =
    Start(decoder, {"--ros-args", "-p", "topic_name:=/image_raw/h264"}, logs + ".decoder.log");
  const pid_t encode = Start(encoder, {"--ros-args"}, logs + ".encoder.log");
  // Every endpoint is known before the first frame.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline &&
         (node->count_publishers("/image_raw_new") == 0 ||
          node->count_subscribers("/image_raw/h264") == 0 ||
          node->count_publishers("/image_raw/h264") == 0)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (!camera_first) {
    source = Start(camera, camera_args, logs + ".camera.log");
  } else {
    // The stream is already flowing: only what the camera sends from now on counts.
    std::lock_guard<std::mutex> lock(mutex);
    latency_ms.clear();
    h264_ms.clear();
    raw_ms.clear();
    raw_stamps.clear();
    h264_stamps.clear();
    decoded_stamps.clear();
    from_stamp = node->now().nanoseconds();
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  Stop(source);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Stop(encode);
  Stop(decode);
  executor.cancel();
  spinner.join();

  std::lock_guard<std::mutex> lock(mutex);
  // What the camera sent in the window: every stamp seen on any of the three topics (this
  // program's own raw subscription can miss a frame that the encoder got). A frame counts as
  // decoded once, however often it arrived.
  std::set<std::int64_t> camera_stamps(raw_stamps.begin(), raw_stamps.end());
  camera_stamps.insert(h264_stamps.begin(), h264_stamps.end());
  camera_stamps.insert(decoded_stamps.begin(), decoded_stamps.end());
  const std::size_t distinct_decoded =
    std::set<std::int64_t>(decoded_stamps.begin(), decoded_stamps.end()).size();
  std::string remarks;
  if (mismatched != 0) {
    remarks += ", " + std::to_string(mismatched) + " of another size";
  }
  if (decoded_stamps.size() > distinct_decoded) {
    remarks += ", " + std::to_string(decoded_stamps.size() - distinct_decoded) + " decoded again";
  }
  std::printf(
    "pipeline_benchmark: %s %sx%s at %s Hz for %d s: %zu of %zu frames decoded, latency "
    "p50 %.1f ms p99 %.1f ms max %.1f ms (from the camera stamp, %s)%s\n",
    encoding.c_str(), width.c_str(), height.c_str(), rate.c_str(), seconds, distinct_decoded,
    camera_stamps.size(), Percentile(latency_ms, 0.50), Percentile(latency_ms, 0.99),
    Percentile(latency_ms, 1.0), camera_first ? "coders already running" : "first frame included",
    remarks.c_str());
  std::printf(
    "pipeline_benchmark: camera to H.264 message: p50 %.1f ms p99 %.1f ms\n",
    Percentile(h264_ms, 0.5), Percentile(h264_ms, 0.99));
  std::printf("pipeline_benchmark: first raw frames (ms):");
  for (std::size_t i = 0; i < raw_ms.size() && i < 15; ++i) {
    std::printf(" %.0f", raw_ms[i]);
  }
  std::printf("\npipeline_benchmark: first H.264 messages (ms):");
  for (std::size_t i = 0; i < h264_ms.size() && i < 15; ++i) {
    std::printf(" %.0f", h264_ms[i]);
  }
  std::printf("\npipeline_benchmark: first decoded frames (ms):");
  for (std::size_t i = 0; i < latency_ms.size() && i < 15; ++i) {
    std::printf(" %.0f", latency_ms[i]);
  }
  std::printf("\n");
  const std::int64_t first_stamp = raw_stamps.empty() ? 0 : raw_stamps.front();
  const double period_ns = 1e9 / std::atof(rate.c_str());
  PrintGaps("raw frames", raw_stamps, first_stamp, period_ns);
  PrintGaps("H.264 messages", h264_stamps, first_stamp, period_ns);
  PrintGaps("decoded frames", decoded_stamps, first_stamp, period_ns);
  std::printf("pipeline_benchmark: logs in %s.*.log\n", logs.c_str());
  rclcpp::shutdown();
  return 0;
}
