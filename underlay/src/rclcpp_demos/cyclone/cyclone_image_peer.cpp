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

// image_talker and image_listener on Cyclone DDS instead of the client library: an independent
// ROS 2 wire peer for interoperability tests and benchmarks. Same frames, same checks, same
// summary line, and the ROS 2 topic ("rt/<topic>") and type names.
//
// Usage:
//   cyclone_image_peer talk [topic] [width] [height] [encoding] [rate] [count] [subscribers]
//   cyclone_image_peer listen [topic]
//   cyclone_image_peer garbage [topic (chatter)] [count (30)]
// Defaults: image 1280 720 rgb8 30.0 0 (until stopped) 1. The listener prints on SIGINT:
//   frames=N intact=N corrupt=N missing=N other_thread=0 p50_ms=X p99_ms=X
// garbage publishes, at 10 Hz, samples under std_msgs/String's type name that are not strings
// (a bare 0xFFFFFFF0 where the string length goes), for tests of unreadable samples.
// With ROS_LOCALHOST_ONLY=1 and no CYCLONEDDS_URI, Cyclone is pinned to 127.0.0.1.

#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Image.h"
#include "dds/dds.h"
#include "image_pattern.hpp"

namespace
{

std::atomic<bool> g_stop{false};

void on_signal(int)
{
  g_stop = true;
}

void wait_for_stop()
{
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

double now_seconds()
{
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string arg_or(int argc, char ** argv, int index, const char * fallback)
{
  return index < argc ? std::string(argv[index]) : std::string(fallback);
}

// Participant and topic as a ROS 2 node on rmw_cyclonedds would have them.
struct Endpoint
{
  dds_entity_t participant = 0;
  dds_entity_t topic = 0;
  dds_qos_t * qos = nullptr;

  explicit Endpoint(
    const std::string & topic_name,
    const dds_topic_descriptor_t * descriptor = &sensor_msgs_msg_dds__Image__desc)
  {
    const char * localhost = std::getenv("ROS_LOCALHOST_ONLY");
    if (
      localhost != nullptr && std::strcmp(localhost, "1") == 0 &&
      std::getenv("CYCLONEDDS_URI") == nullptr) {
      setenv(
        "CYCLONEDDS_URI",
        "<General><Interfaces><NetworkInterface address=\"127.0.0.1\" multicast=\"true\"/>"
        "</Interfaces></General>"
        "<Internal><SocketReceiveBufferSize min=\"4MB\"/></Internal>",
        1);
    }
    const char * domain = std::getenv("ROS_DOMAIN_ID");
    participant = dds_create_participant(
      domain != nullptr && *domain != '\0' ? static_cast<dds_domainid_t>(std::atoi(domain)) : 0,
      nullptr, nullptr);
    if (participant < 0) {
      std::fprintf(stderr, "dds_create_participant: %s\n", dds_strretcode(participant));
      std::exit(1);
    }
    topic =
      dds_create_topic(participant, descriptor, ("rt/" + topic_name).c_str(), nullptr, nullptr);
    if (topic < 0) {
      std::fprintf(stderr, "dds_create_topic: %s\n", dds_strretcode(topic));
      std::exit(1);
    }
    // The ROS 2 default profile: reliable, volatile, keep last 10.
    qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
    dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, 10);
  }

  /// A writer on the topic; ends the program when Cyclone refuses.
  dds_entity_t writer() const
  {
    const dds_entity_t writer = dds_create_writer(participant, topic, qos, nullptr);
    if (writer < 0) {
      std::fprintf(stderr, "dds_create_writer: %s\n", dds_strretcode(writer));
      std::exit(1);
    }
    return writer;
  }

  /// A reader on the topic; ends the program when Cyclone refuses.
  dds_entity_t reader() const
  {
    const dds_entity_t reader = dds_create_reader(participant, topic, qos, nullptr);
    if (reader < 0) {
      std::fprintf(stderr, "dds_create_reader: %s\n", dds_strretcode(reader));
      std::exit(1);
    }
    return reader;
  }

  ~Endpoint()
  {
    dds_delete_qos(qos);
    dds_delete(participant);
  }
};

int talk(int argc, char ** argv)
{
  const std::string topic = arg_or(argc, argv, 2, "image");
  const uint32_t width = static_cast<uint32_t>(std::stoul(arg_or(argc, argv, 3, "1280")));
  const uint32_t height = static_cast<uint32_t>(std::stoul(arg_or(argc, argv, 4, "720")));
  const std::string encoding = arg_or(argc, argv, 5, "rgb8");
  const double rate = std::stod(arg_or(argc, argv, 6, "30.0"));
  const uint64_t count = std::stoull(arg_or(argc, argv, 7, "0"));
  const uint32_t subscribers = static_cast<uint32_t>(std::stoul(arg_or(argc, argv, 8, "1")));

  Endpoint endpoint(topic);
  const dds_entity_t writer = endpoint.writer();
  std::printf(
    "publishing %ux%u %s frames on /%s at %.1f Hz\n", width, height, encoding.c_str(),
    topic.c_str(), rate);
  std::fflush(stdout);

  const uint32_t step = static_cast<uint32_t>(width * bytes_per_pixel(encoding));
  std::vector<uint8_t> data(static_cast<size_t>(step) * height);
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
    std::chrono::duration<double>(1.0 / rate));
  auto next = std::chrono::steady_clock::now() + period;
  uint64_t sent = 0;
  while (!g_stop && (count == 0 || sent < count)) {
    std::this_thread::sleep_until(next);
    next += period;
    dds_publication_matched_status_t matched;
    dds_get_publication_matched_status(writer, &matched);
    if (matched.current_count < subscribers) {
      continue;
    }
    fill_pattern(sent, data);
    std::string frame_id = std::to_string(sent);
    sensor_msgs_msg_dds__Image_ message{};
    const double stamp = now_seconds();
    message.header.stamp.sec = static_cast<int32_t>(stamp);
    message.header.stamp.nanosec =
      static_cast<uint32_t>((stamp - static_cast<double>(message.header.stamp.sec)) * 1e9);
    message.header.frame_id = frame_id.data();
    message.height = height;
    message.width = width;
    message.encoding = const_cast<char *>(encoding.c_str());
    message.step = step;
    message.data._length = message.data._maximum = static_cast<uint32_t>(data.size());
    message.data._buffer = data.data();
    message.data._release = false;
    const dds_return_t rc = dds_write(writer, &message);
    if (rc != DDS_RETCODE_OK) {
      std::fprintf(stderr, "dds_write: %s\n", dds_strretcode(rc));
    }
    ++sent;
  }
  std::printf("sent %lu frames\n", static_cast<unsigned long>(sent));
  std::fflush(stdout);
  // Let reliability repair what the last frames still need before the participant goes.
  wait_for_stop();
  return 0;
}

int listen(int argc, char ** argv)
{
  const std::string topic = arg_or(argc, argv, 2, "image");
  Endpoint endpoint(topic);
  const dds_entity_t reader = endpoint.reader();
  const dds_entity_t waitset = dds_create_waitset(endpoint.participant);
  const dds_entity_t condition = dds_create_readcondition(reader, DDS_ANY_STATE);
  dds_waitset_attach(waitset, condition, reader);
  std::printf("listening on /%s\n", topic.c_str());
  std::fflush(stdout);

  FrameTally tally;
  while (!g_stop) {
    dds_waitset_wait(waitset, nullptr, 0, DDS_MSECS(100));
    void * samples[1] = {nullptr};
    dds_sample_info_t info;
    while (dds_take(reader, samples, &info, 1, 1) > 0) {
      const auto * message = static_cast<const sensor_msgs_msg_dds__Image_ *>(samples[0]);
      if (info.valid_data) {
        const double stamp = message->header.stamp.sec + message->header.stamp.nanosec * 1e-9;
        const uint64_t sequence = std::strtoull(message->header.frame_id, nullptr, 10);
        const bool intact =
          message->data._length == static_cast<size_t>(message->step) * message->height &&
          check_pattern(sequence, message->data._buffer, message->data._length);
        tally.record(sequence, intact, (now_seconds() - stamp) * 1e3);
        if (!intact) {
          std::fprintf(stderr, "frame %lu is corrupt\n", static_cast<unsigned long>(sequence));
        }
      }
      dds_return_loan(reader, samples, 1);
      samples[0] = nullptr;
    }
  }
  tally.print_summary();
  return 0;
}

int garbage(int argc, char ** argv)
{
  const std::string topic = arg_or(argc, argv, 2, "chatter");
  const uint64_t count = std::stoull(arg_or(argc, argv, 3, "30"));
  Endpoint endpoint(topic, &std_msgs_msg_dds__String__desc);
  const dds_entity_t writer = endpoint.writer();
  uint64_t sent = 0;
  while (!g_stop && sent < count) {
    dds_publication_matched_status_t matched;
    dds_get_publication_matched_status(writer, &matched);
    if (matched.current_count > 0) {
      std_msgs_msg_dds__String_ sample{0xFFFFFFF0u};
      dds_write(writer, &sample);
      ++sent;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::printf("sent %lu unreadable samples\n", static_cast<unsigned long>(sent));
  std::fflush(stdout);
  wait_for_stop();
  return 0;
}

}  // namespace

int main(int argc, char ** argv)
{
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "talk") {
    return talk(argc, argv);
  }
  if (mode == "listen") {
    return listen(argc, argv);
  }
  if (mode == "garbage") {
    return garbage(argc, argv);
  }
  std::fprintf(
    stderr,
    "usage: cyclone_image_peer talk [topic] [width] [height] [encoding] [rate] [count] "
    "[subscribers]\n       cyclone_image_peer listen [topic]\n"
    "       cyclone_image_peer garbage [topic] [count]\n");
  return 2;
}
