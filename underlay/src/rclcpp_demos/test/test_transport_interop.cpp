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

// Images between our client library and Cyclone DDS, the independent ROS 2 wire peer, both
// ways: every frame arrives intact, from the first one on, also from a Cyclone DDS with its
// shipped settings through the socket buffers of a stock kernel; a peer configured as ROS 2
// Humble's Cyclone layer configures itself joins in either start order; large images between
// our own processes through shared memory, next to readers that cannot follow it. The warnings ROS 2
// gives when a publisher and a subscription cannot talk because of their QoS, and what a
// subscription says of samples it cannot read.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process.hpp"

namespace
{

std::string unique_topic(const std::string & stem)
{
  return stem + "_" + std::to_string(getpid());
}

std::vector<std::string> our_talker_args(
  const std::string & topic, int width, int height, int rate, int count)
{
  return {
    "--ros-args",
    "-p",
    "topic:=" + topic,
    "-p",
    "width:=" + std::to_string(width),
    "-p",
    "height:=" + std::to_string(height),
    "-p",
    "count:=" + std::to_string(count),
    "-p",
    "rate:=" + std::to_string(rate) + ".0"};
}

// Stops a listener with SIGINT and returns its closing summary line.
std::string summary_of(Process & listener)
{
  listener.signal(SIGINT);
  listener.wait_exit(std::chrono::seconds(5));
  const std::string output = listener.output();
  const size_t start = output.rfind("frames=");
  return start == std::string::npos ? output : output.substr(start);
}

struct InteropCase
{
  const char * name;
  bool cyclone_talks;
  int width;
  int height;
  // Frames a second. What is tested is that every frame arrives whole, not how many a second
  // this machine's UDP path carries (scripts/interop_benchmark measures that): full-HD frames
  // (6 MB, ~100 fragments) go at a rate a slow virtual machine keeps up with too, since a
  // reliable writer that keeps the last 10 drops frames a listener is too slow to take.
  int rate;
};

TEST(CycloneInterop, LargeImagesArriveBothWaysFromTheFirstFrame)
{
  const int frames = 45;
  const std::vector<InteropCase> cases = {
    {"Cyclone to us, 1280x720", true, 1280, 720, 30},
    {"Cyclone to us, 1920x1080", true, 1920, 1080, 10},
    {"us to Cyclone, 1280x720", false, 1280, 720, 30},
    {"us to Cyclone, 720x528", false, 720, 528, 30},
  };
  for (const InteropCase & c : cases) {
    SCOPED_TRACE(c.name);
    const std::string topic = unique_topic("interop");
    Process listener = c.cyclone_talks ?
                         Process(IMAGE_LISTENER, {"--ros-args", "-p", "topic:=" + topic}) :
                         Process(CYCLONE_IMAGE_PEER, {"listen", topic});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Process talker =
      c.cyclone_talks ?
        Process(
          CYCLONE_IMAGE_PEER, {"talk", topic, std::to_string(c.width), std::to_string(c.height),
                               "rgb8", std::to_string(c.rate), std::to_string(frames)}) :
        Process(IMAGE_TALKER, our_talker_args(topic, c.width, c.height, c.rate, frames));
    ASSERT_TRUE(talker.wait_for_output(
      "sent " + std::to_string(frames) + " frames", std::chrono::seconds(30)))
      << talker.output();
    // Reliability repairs what a burst lost before the summary is taken.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string summary = summary_of(listener);
    EXPECT_EQ(
      0u, summary.find(
            "frames=" + std::to_string(frames) + " intact=" + std::to_string(frames) +
            " corrupt=0 missing=0"))
      << summary;
    EXPECT_NE(std::string::npos, summary.find(" first=0")) << summary;
  }
}

// What rmw_cyclonedds (Humble) hands Cyclone DDS with ROS_LOCALHOST_ONLY=1: the interface and
// nothing else. This machine's loopback has no multicast flag, so Cyclone then discovers by
// unicast only: it sends its announcements to the discovery ports of participant indices 0-8
// on 127.0.0.1, at its start and every 8 s, and listens on its own port alone.
constexpr char kHumbleLocalhostConfig[] =
  "<CycloneDDS><Domain><General><Interfaces><NetworkInterface address=\"127.0.0.1\"/>"
  "</Interfaces></General></Domain></CycloneDDS>";

// Sets an environment variable for the processes started in its scope.
class ScopedEnv
{
public:
  ScopedEnv(const char * name, const char * value) : name_(name)
  {
    if (const char * old = getenv(name)) {
      old_ = old;
    }
    setenv(name, value, 1);
  }
  ~ScopedEnv()
  {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

private:
  const char * name_;
  std::optional<std::string> old_;
};

// The number after "key=" in a summary line, or -1.
long summary_value(const std::string & summary, const std::string & key)
{
  const size_t at = summary.find(" " + key + "=");
  return at == std::string::npos ? -1 : std::stol(summary.substr(at + key.size() + 2));
}

struct JoinCase
{
  const char * name;
  bool cyclone_first;
};

// The rings of large samples this machine has in /dev/shm.
std::vector<std::string> sample_rings()
{
  std::vector<std::string> rings;
  if (DIR * directory = opendir("/dev/shm")) {
    while (const dirent * entry = readdir(directory)) {
      if (std::string(entry->d_name).rfind("kestrova-shm-", 0) == 0) {
        rings.push_back(entry->d_name);
      }
    }
    closedir(directory);
  }
  std::sort(rings.begin(), rings.end());
  return rings;
}

struct SharedCase
{
  const char * name;
  // One entry a listener: its kind, and whether it takes shared samples when it is ours.
  std::vector<std::pair<const char *, bool>> listeners;
  // Whether the talker must have used a ring (only when every reader can follow it).
  bool ring_expected;
};

// Our talker and our listeners on one machine pass large samples through a ring in /dev/shm
// (two copies instead of the middleware's six); a reader that cannot follow them (another DDS,
// or one of ours with shared samples off) makes the talker keep to the middleware. Every
// listener gets every frame intact either way, and the ring goes with the talker.
TEST(SharedSamples, EveryListenerGetsEveryFrameWhetherOrNotItCanFollowARing)
{
  const int frames = 45;
  const std::vector<SharedCase> cases = {
    {"two of our listeners", {{"ours", true}, {"ours", true}}, true},
    {"ours and Cyclone", {{"ours", true}, {"cyclone", false}}, false},
    {"ours, and ours with shared samples off", {{"ours", true}, {"ours", false}}, false},
  };
  for (const SharedCase & c : cases) {
    SCOPED_TRACE(c.name);
    const std::string topic = unique_topic("shared");
    const std::vector<std::string> before = sample_rings();
    std::vector<std::unique_ptr<Process>> listeners;
    for (const auto & listener : c.listeners) {
      if (std::string(listener.first) == "cyclone") {
        listeners.push_back(
          std::make_unique<Process>(CYCLONE_IMAGE_PEER, std::vector<std::string>{"listen", topic}));
      } else {
        listeners.push_back(std::make_unique<Process>(
          IMAGE_LISTENER, std::vector<std::string>{"--ros-args", "-p", "topic:=" + topic},
          std::vector<std::string>{
            std::string("KESTROVA_SHARED_SAMPLES=") + (listener.second ? "1" : "0")}));
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<std::string> args = our_talker_args(topic, 1280, 720, 30, frames);
    args.insert(args.end(), {"-p", "wait_for_subscribers:=" + std::to_string(listeners.size())});
    Process talker(IMAGE_TALKER, args);
    ASSERT_TRUE(talker.wait_for_output(
      "sent " + std::to_string(frames) + " frames", std::chrono::seconds(30)))
      << talker.output();
    const std::vector<std::string> during = sample_rings();
    if (c.ring_expected) {
      EXPECT_GT(during.size(), before.size()) << "the talker made no ring";
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (size_t i = 0; i < listeners.size(); ++i) {
      const std::string summary = summary_of(*listeners[i]);
      EXPECT_EQ(
        0u, summary.find(
              "frames=" + std::to_string(frames) + " intact=" + std::to_string(frames) +
              " corrupt=0 missing=0"))
        << "listener " << i << ": " << summary;
    }
    talker.signal(SIGINT);
    EXPECT_EQ(0, talker.wait_exit(std::chrono::seconds(5))) << talker.output();
    EXPECT_EQ(std::string::npos, talker.output().find("WARN")) << talker.output();
    EXPECT_EQ(before, sample_rings()) << "a ring stayed behind";
  }
}

// Two processes started 2 s apart, each side first in turn: the second one's first frames
// arrive. The talker sends from its start without waiting for a subscriber, so the first frame
// received tells how long joining took. Cyclone learns of a participant only from announcements
// sent to its own port; announcing to the multicast group alone left it to find our late
// talker on its next periodic announcement, 6 to 8 s later.
TEST(CycloneInterop, HumbleConfiguredPeerJoinsWhicheverStartsFirst)
{
  const int rate = 30;
  const int frames = 4 * rate;
  // Joining takes tens of milliseconds. Before Cyclone's ACKNACKs were adapted for Fast DDS it
  // took about 1 s in most runs where Cyclone started second (Fast DDS dropped Cyclone's first
  // ACKNACK to each writer and repeated its heartbeat only after 1 s): frame 30 or later.
  const long bound_frames = rate * 9 / 10;
  ScopedEnv localhost("ROS_LOCALHOST_ONLY", "1");
  ScopedEnv cyclone_config("CYCLONEDDS_URI", kHumbleLocalhostConfig);
  const std::vector<JoinCase> cases = {
    {"Cyclone listens first, our talker starts 2 s later", true},
    {"our listener first, Cyclone's talker starts 2 s later", false},
  };
  for (const JoinCase & c : cases) {
    SCOPED_TRACE(c.name);
    const std::string topic = unique_topic("join");
    Process listener = c.cyclone_first ?
                         Process(CYCLONE_IMAGE_PEER, {"listen", topic}) :
                         Process(IMAGE_LISTENER, {"--ros-args", "-p", "topic:=" + topic});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<std::string> our_args = our_talker_args(topic, 64, 48, 30, frames);
    our_args.insert(our_args.end(), {"-p", "wait_for_subscribers:=0"});
    Process talker = c.cyclone_first ?
                       Process(IMAGE_TALKER, our_args) :
                       Process(
                         CYCLONE_IMAGE_PEER, {"talk", topic, "64", "48", "rgb8",
                                              std::to_string(rate), std::to_string(frames), "0"});
    ASSERT_TRUE(talker.wait_for_output(
      "sent " + std::to_string(frames) + " frames", std::chrono::seconds(30)))
      << talker.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string summary = summary_of(listener);
    const long received = summary.rfind("frames=", 0) == 0 ? std::stol(summary.substr(7)) : -1;
    const long first = summary_value(summary, "first");
    if (received > 0) {
      std::printf(
        "[ figures  ] %s: first frame received is #%ld, %.2f s after the talker's first\n", c.name,
        first, static_cast<double>(first) / rate);
    } else {
      std::printf("[ figures  ] %s: nothing received in %d s\n", c.name, frames / rate);
    }
    EXPECT_GT(received, 0) << summary;
    EXPECT_LT(first, bound_frames) << summary;
  }
}

// `program` with `args`, on CPU `cpu` when the machine has two or more and taskset is there.
std::pair<std::string, std::vector<std::string>> on_cpu(
  int cpu, const std::string & program, const std::vector<std::string> & args)
{
  const char * taskset = "/usr/bin/taskset";
  if (std::thread::hardware_concurrency() < 2 || access(taskset, X_OK) != 0) {
    return {program, args};
  }
  std::vector<std::string> all = {"-c", std::to_string(cpu), program};
  all.insert(all.end(), args.begin(), args.end());
  return {taskset, all};
}

// Cyclone DDS as shipped sending to our reader, both with the socket buffers of a stock kernel
// (212992 bytes at most, whatever this machine allows): each frame reaches the reader's socket
// in one burst many times larger than its receive buffer, so bursts lose fragments, and the
// repairs must keep up with 30 frames a second before the writer's history of 10 moves past a
// frame. The reader and the writer each get a CPU, as on an otherwise idle machine. Prints the
// listener's figures.
TEST(CycloneAsShipped, BurstsOfLargeImagesArriveThroughStockSocketBuffers)
{
  struct Case
  {
    const char * name;
    int width;
    int height;
    int frames;
  };
  const std::vector<Case> cases = {
    {"1280x720 rgb8 (2.7 MB a frame)", 1280, 720, 45},
  };
  const std::vector<std::string> stock_buffers = {"LD_PRELOAD=" STOCK_SOCKET_BUFFERS};
  std::vector<std::string> cyclone_env = stock_buffers;
  cyclone_env.push_back(std::string("CYCLONEDDS_URI=") + kHumbleLocalhostConfig);
  for (const Case & c : cases) {
    SCOPED_TRACE(c.name);
    const std::string topic = unique_topic("as_shipped");
    auto listener_command = on_cpu(1, IMAGE_LISTENER, {"--ros-args", "-p", "topic:=" + topic});
    Process listener(listener_command.first, listener_command.second, stock_buffers);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto talker_command = on_cpu(
      0, CYCLONE_IMAGE_PEER,
      {"talk", topic, std::to_string(c.width), std::to_string(c.height), "rgb8", "30",
       std::to_string(c.frames)});
    Process talker(talker_command.first, talker_command.second, cyclone_env);
    ASSERT_TRUE(talker.wait_for_output(
      "sent " + std::to_string(c.frames) + " frames", std::chrono::seconds(60)))
      << talker.output();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string summary = summary_of(listener);
    std::printf("[ figures  ] %s: %s", c.name, summary.c_str());
    // A repair that stalls loses the one or two frames behind it (3 of 14 runs here, and
    // Cyclone's own reader lost 20 of 300 from this writer in a run); before the receive queue
    // the first frames were lost in most runs. So: the first frame, at most two of 45 lost, and
    // nothing that arrives wrong.
    const long received = summary.rfind("frames=", 0) == 0 ? std::stol(summary.substr(7)) : -1;
    EXPECT_GE(received, c.frames - 2) << summary;
    EXPECT_EQ(received, summary_value(summary, "intact")) << summary;
    EXPECT_EQ(0, summary_value(summary, "corrupt")) << summary;
    EXPECT_LE(summary_value(summary, "missing"), 2) << summary;
    EXPECT_NE(std::string::npos, summary.find(" first=0")) << summary;
  }
}

TEST(QosEvents, BestEffortPublisherAndReliableSubscriptionBothWarn)
{
  const std::string topic = unique_topic("qos_mismatch");
  Process listener(IMAGE_LISTENER, {"--ros-args", "-p", "topic:=" + topic});
  std::vector<std::string> args = our_talker_args(topic, 64, 48, 30, 0);
  args.insert(args.end(), {"-p", "reliability:=best_effort"});
  Process talker(IMAGE_TALKER, args);

  const std::string requested =
    "[image_listener]: New publisher discovered on topic '/" + topic +
    "', offering "
    "incompatible QoS. No messages will be received from it. Last incompatible policy: "
    "RELIABILITY_QOS_POLICY";
  const std::string offered =
    "[image_talker]: New subscription discovered on topic '/" + topic +
    "', requesting "
    "incompatible QoS. No messages will be sent to it. Last incompatible policy: "
    "RELIABILITY_QOS_POLICY";
  EXPECT_TRUE(listener.wait_for_output(requested, std::chrono::seconds(10))) << listener.output();
  EXPECT_TRUE(talker.wait_for_output(offered, std::chrono::seconds(10))) << talker.output();
  EXPECT_EQ(0u, summary_of(listener).find("frames=0 ")) << listener.output();
}

// A peer that sends samples under the right type name but with other contents: each is dropped,
// the subscription says so naming the topic at most once a second, and the program stays
// responsive.
TEST(UnreadableSamples, AreDroppedWithARateLimitedErrorNamingTheTopic)
{
  const std::string topic = unique_topic("unreadable");
  Process listener(LISTENER, {"--ros-args", "-r", "chatter:=" + topic});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Process peer(CYCLONE_IMAGE_PEER, {"garbage", topic, "30"});
  ASSERT_TRUE(peer.wait_for_output("sent 30 unreadable samples", std::chrono::seconds(20)))
    << peer.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  listener.signal(SIGINT);
  EXPECT_EQ(0, listener.wait_exit(std::chrono::seconds(5))) << listener.output();

  const std::string output = listener.output();
  const std::string line = "on topic '/" + topic + "' that could not be read";
  size_t lines = 0;
  for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) {
    ++lines;
  }
  // 30 samples over 3 s: a handful of lines, not one per sample.
  EXPECT_GE(lines, 2u) << output;
  EXPECT_LE(lines, 5u) << output;
  EXPECT_NE(std::string::npos, output.find("[ERROR]")) << output;
  EXPECT_EQ(std::string::npos, output.find("I heard")) << output;
}

}  // namespace
