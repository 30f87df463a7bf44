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

// Samples shared through /dev/shm on their own: what a reader gets from a writer's ring, how it
// knows a sample was overwritten, the references it refuses, the files left by dead writers,
// when a writer may send references at all, and the order a subscription gets a writer's
// large and small messages in.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "../src/rclcpp/dds_shared_samples.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace
{

using rclcpp::detail::SharedSampleMaps;
using rclcpp::detail::SharedSampleReference;
using rclcpp::detail::SharedSampleReferenceType;
using rclcpp::detail::SharedSampleRing;
using rclcpp::detail::SharedSampleRoute;

const std::array<uint8_t, 16> kWriter{1, 2, 3};

bool exists(const std::string & segment)
{
  struct stat file
  {
  };
  return ::stat(("/dev/shm/" + segment).c_str(), &file) == 0;
}

// Writes `size` bytes that tell the sample apart from every other.
SharedSampleReference write_sample(SharedSampleRing & ring, size_t size, uint8_t seed)
{
  uint8_t * slot = ring.begin_write(size);
  for (size_t i = 0; i < size; ++i) {
    slot[i] = static_cast<uint8_t>(seed + i * 7);
  }
  return ring.end_write(size);
}

// Reads a sample and checks its bytes; the reason when it could not be read.
std::string read_sample(
  SharedSampleMaps & maps, const SharedSampleReference & reference, uint8_t seed)
{
  std::string why;
  bool intact = true;
  const bool read = maps.read(
    kWriter, reference,
    [&](const uint8_t * data, size_t size) {
      for (size_t i = 0; i < size; ++i) {
        intact = intact && data[i] == static_cast<uint8_t>(seed + i * 7);
      }
    },
    why);
  if (read && !intact) {
    return "bytes differ";
  }
  return read ? "" : why;
}

TEST(SharedSampleRing, ReadersGetEverySampleUntilTheWriterComesRoundAgain)
{
  SharedSampleRing ring(4);
  SharedSampleMaps maps;
  std::vector<SharedSampleReference> references;
  for (uint8_t i = 0; i < 4; ++i) {
    references.push_back(write_sample(ring, 100000 + i, i));
  }
  for (uint8_t i = 0; i < 4; ++i) {
    EXPECT_EQ("", read_sample(maps, references[i], i)) << "sample " << int(i);
  }
  // The fifth sample takes the first one's slot.
  write_sample(ring, 1000, 4);
  EXPECT_EQ(
    "overwritten in shared memory before it was taken", read_sample(maps, references[0], 0));
  EXPECT_EQ("", read_sample(maps, references[1], 1));
  EXPECT_TRUE(exists(ring.segment()));
}

TEST(SharedSampleRing, ASampleOverwrittenWhileItIsReadIsDropped)
{
  SharedSampleRing ring(1);
  SharedSampleMaps maps;
  const SharedSampleReference reference = write_sample(ring, 200000, 9);
  std::string why;
  // The writer comes round while the reader deserializes; the torn bytes may make the reader
  // fail, which must count as the same loss.
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "reader throws on the torn bytes" : "reader reads torn bytes");
    const SharedSampleReference current = write_sample(ring, 200000, 10);
    const bool read = maps.read(
      kWriter, current,
      [&](const uint8_t *, size_t) {
        write_sample(ring, 200000, 11);
        if (throws) {
          throw std::runtime_error("CDR: sequence length beyond the data");
        }
      },
      why);
    EXPECT_FALSE(read);
    EXPECT_EQ("overwritten in shared memory before it was taken", why);
  }
  EXPECT_FALSE(maps.read(
    kWriter, reference, [](const uint8_t *, size_t) {}, why));
}

TEST(SharedSampleRing, ALargerSampleMovesToANewFileAndTheOldOneGoes)
{
  SharedSampleRing ring(3);
  SharedSampleMaps maps;
  const SharedSampleReference small = write_sample(ring, 70000, 1);
  const std::string first = ring.segment();
  const SharedSampleReference large = write_sample(ring, 3000000, 2);
  EXPECT_NE(first, ring.segment());
  EXPECT_FALSE(exists(first));
  EXPECT_TRUE(exists(ring.segment()));
  EXPECT_EQ("", read_sample(maps, large, 2));
  // A reference into the removed file cannot be followed any more.
  EXPECT_NE("", read_sample(maps, small, 1));
  // Smaller samples stay in the larger file.
  EXPECT_EQ("", read_sample(maps, write_sample(ring, 80000, 3), 3));
  EXPECT_EQ(large.segment, ring.segment());
}

TEST(SharedSampleRing, TheWritersFileGoesWithIt)
{
  std::string segment;
  {
    SharedSampleRing ring(2);
    write_sample(ring, 65536, 0);
    segment = ring.segment();
    EXPECT_TRUE(exists(segment));
    struct stat file
    {
    };
    ASSERT_EQ(0, ::stat(("/dev/shm/" + segment).c_str(), &file));
    EXPECT_EQ(0600u, file.st_mode & 0777u) << "only the writer's user may read its samples";
  }
  EXPECT_FALSE(exists(segment));
}

// A slot's memory is taken when a sample first needs it, so a stream's first sample does not pay
// for the whole ring; a slot that a full /dev/shm cannot hold is refused with an error, never
// written into memory that is not there (which would kill the writer with SIGBUS).
TEST(SharedSampleRing, ASlotsMemoryIsReservedOnItsFirstWriteAndAFullDevShmRefusesIt)
{
  constexpr size_t kSample = 3000000;
  {
    SharedSampleRing ring(12);
    write_sample(ring, kSample, 1);
    struct stat file
    {
    };
    ASSERT_EQ(0, ::stat(("/dev/shm/" + ring.segment()).c_str(), &file));
    EXPECT_GT(file.st_size, off_t{12 * kSample});
    // The sample's own pages and the file header: not the ring, nor the slot's room to grow.
    EXPECT_LT(file.st_blocks * 512, blkcnt_t{kSample + 65536}) << "more than the sample reserved";
    // A larger sample in a slot used before gets the rest of its pages.
    SharedSampleRing one_slot(1);
    SharedSampleMaps maps;
    write_sample(one_slot, kSample, 2);
    EXPECT_EQ("", read_sample(maps, write_sample(one_slot, kSample + kSample / 10, 3), 3));
  }

  if (::geteuid() != 0) {
    GTEST_SKIP() << "a small /dev/shm of its own needs root";
  }
  // In a child with a private mount namespace and an 8 MiB /dev/shm: room for two slots only.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (
      ::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=8m") != 0) {
      ::_exit(10);
    }
    SharedSampleRing ring(4);
    SharedSampleMaps maps;
    const SharedSampleReference first = write_sample(ring, kSample, 1);
    const SharedSampleReference second = write_sample(ring, kSample, 2);
    try {
      write_sample(ring, kSample, 3);
      ::_exit(11);  // written although /dev/shm had no room for it
    } catch (const std::system_error &) {
    }
    // What was written before stays readable.
    ::_exit(read_sample(maps, first, 1).empty() && read_sample(maps, second, 2).empty() ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "the writer died of signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status))
    << "10: no private /dev/shm, 11: a slot without memory was written, 12: earlier samples lost";
}

// Readers that keep up let the writer write into the slots they are done with, so the ring
// touches one or two slots' memory instead of all of them; a reader that falls behind, or one
// that has not opened the ring yet, keeps its samples from being written over until the ring
// has gone round. Every sample read is intact.
TEST(SharedSampleRing, SlotsEveryReaderIsDoneWithAreWrittenAgain)
{
  struct Case
  {
    const char * name;
    size_t matched;  // readers 0 and up get references
    // w: write a sample; 0, 1: that reader reads its oldest unread sample; x: reader 0 is
    // handed a reference outside the ring, which must not count as read.
    const char * steps;
    size_t slots_used;
  };
  const std::vector<Case> cases = {
    {"one reader that keeps up", 1, "w0w0w0w0w0w0", 1},
    {"one reader a sample behind", 1, "ww0w0w0w0w0", 2},
    {"two readers that keep up", 2, "w01w10w01w10", 1},
    {"one of two readers falls behind", 2, "w01w0w0w0w01", 4},
    {"a reader that has not opened the ring yet", 2, "w0w0w0w0", 4},
    {"a reference outside the ring", 1, "w0wxw00", 2},
  };
  const std::vector<rclcpp::detail::SharedReaderKey> keys = {{9, 0}, {9, 1}};
  for (const Case & c : cases) {
    SCOPED_TRACE(c.name);
    SharedSampleRing ring(6);
    const std::vector<rclcpp::detail::SharedReaderKey> followers(
      keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(c.matched));
    SharedSampleMaps maps[2];
    maps[0].set_reader(keys[0]);
    maps[1].set_reader(keys[1]);
    std::vector<SharedSampleReference> written;
    size_t next[2] = {0, 0};
    for (const char * step = c.steps; *step != '\0'; ++step) {
      if (*step == 'w') {
        const auto seed = static_cast<uint8_t>(written.size());
        uint8_t * slot = ring.begin_write(100000, &followers);
        for (size_t i = 0; i < 100000; ++i) {
          slot[i] = static_cast<uint8_t>(seed + i * 7);
        }
        written.push_back(ring.end_write(100000));
        continue;
      }
      if (*step == 'x') {
        SharedSampleReference outside = written.back();
        outside.slot = 99;
        outside.generation = uint64_t{1} << 40;
        EXPECT_NE("", read_sample(maps[0], outside, 0));
        continue;
      }
      const int reader = *step - '0';
      ASSERT_LT(next[reader], written.size());
      const size_t index = next[reader]++;
      EXPECT_EQ("", read_sample(maps[reader], written[index], static_cast<uint8_t>(index)))
        << "reader " << reader << ", sample " << index;
    }
    EXPECT_EQ(c.slots_used, ring.slots_used());
  }
}

TEST(SharedSampleMaps, RefusesReferencesThatPointOutsideARing)
{
  SharedSampleRing ring(2);
  SharedSampleMaps maps;
  const SharedSampleReference good = write_sample(ring, 100000, 5);
  // Files in /dev/shm with the rings' name: one with other content, one with a ring's header
  // but cut short before its slots.
  const std::string impostor = "kestrova-shm-00000000deadbeef";
  const std::string cut_short = "kestrova-shm-00000000cafef00d";
  {
    std::vector<uint8_t> garbage(16384, 0xff);
    std::vector<uint8_t> header(4096);
    const int ring_fd = ::open(("/dev/shm/" + good.segment).c_str(), O_RDONLY);
    ASSERT_EQ(ssize_t(header.size()), ::read(ring_fd, header.data(), header.size()));
    ::close(ring_fd);
    for (const auto & file :
         {std::make_pair(impostor, garbage), std::make_pair(cut_short, header)}) {
      const int fd = ::open(("/dev/shm/" + file.first).c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ssize_t(file.second.size()), ::write(fd, file.second.data(), file.second.size()));
      ::close(fd);
    }
  }
  struct Case
  {
    const char * name;
    SharedSampleReference reference;
    const char * reason;
  };
  std::vector<Case> cases;
  auto with = [&](const char * name, const char * reason, auto change) {
    SharedSampleReference reference = good;
    change(reference);
    cases.push_back({name, reference, reason});
  };
  const char * no_name = "names no ring";
  with("a path out of /dev/shm", no_name, [](auto & r) { r.segment = "../../etc/passwd"; });
  with("another program's file", no_name, [](auto & r) { r.segment = "fastrtps_port7400"; });
  with(
    "a name that is not hexadecimal", no_name, [](auto & r) { r.segment = "kestrova-shm-../x"; });
  with("a ring that does not exist", "cannot open", [](auto & r) {
    r.segment = "kestrova-shm-0123456789abcdef";
  });
  with("a file that is no ring", "not a sample ring", [&](auto & r) { r.segment = impostor; });
  with("a ring cut short", "not a sample ring", [&](auto & r) { r.segment = cut_short; });
  with("a slot beyond the ring", "points outside", [](auto & r) { r.slot = 2; });
  with("a size beyond the slot", "points outside", [](auto & r) { r.size = uint64_t{1} << 40; });
  with("another generation", "overwritten", [](auto & r) { r.generation += 2; });
  for (const Case & c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    bool used = false;
    EXPECT_FALSE(maps.read(
      kWriter, c.reference, [&](const uint8_t *, size_t) { used = true; }, why));
    EXPECT_FALSE(used);
    EXPECT_NE(std::string::npos, why.find(c.reason)) << why;
  }
  ::unlink(("/dev/shm/" + impostor).c_str());
  ::unlink(("/dev/shm/" + cut_short).c_str());
  // The reader still follows good references afterwards.
  EXPECT_EQ("", read_sample(maps, good, 5));
}

TEST(SharedSampleRing, FilesOfDeadWritersAreRemovedAndLiveOnesStay)
{
  SharedSampleRing live(2);
  write_sample(live, 65536, 0);
  int pipe_fds[2];
  ASSERT_EQ(0, ::pipe(pipe_fds));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A writer that dies without its destructor, as when killed.
    auto * ring = new SharedSampleRing(2);
    write_sample(*ring, 65536, 0);
    const std::string name = ring->segment();
    (void)::write(pipe_fds[1], name.c_str(), name.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char name[64] = {};
  ASSERT_GT(::read(pipe_fds[0], name, sizeof(name) - 1), 0);
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(exists(name));
  SharedSampleRing::remove_abandoned();
  EXPECT_FALSE(exists(name));
  EXPECT_TRUE(exists(live.segment()));
}

TEST(SharedSampleRoute, ReferencesOnlyWhenEveryReaderFollowsThem)
{
  const std::array<uint8_t, 12> ours{1}, also_ours{2}, foreign{3};
  struct Event
  {
    bool companion;
    std::array<uint8_t, 12> participant;
    int change;
    bool follows_after;
  };
  struct Case
  {
    const char * name;
    std::vector<Event> events;
  };
  const std::vector<Case> cases = {
    {"no reader", {{true, ours, 1, false}}},
    {"our reader, its companion first",
     {{true, ours, 1, false}, {false, ours, 1, true}, {false, ours, -1, false}}},
    {"our reader before its companion matched", {{false, ours, 1, false}, {true, ours, 1, true}}},
    {"a foreign reader joins and leaves",
     {{true, ours, 1, false},
      {false, ours, 1, true},
      {false, foreign, 1, false},
      {false, foreign, -1, true}}},
    {"two readers of one participant, one companion",
     {{true, ours, 1, false}, {false, ours, 1, true}, {false, ours, 1, false}}},
    {"readers of two participants",
     {{true, ours, 1, false},
      {false, ours, 1, true},
      {false, also_ours, 1, false},
      {true, also_ours, 1, true},
      {true, also_ours, -1, false}}},
  };
  for (const Case & c : cases) {
    SCOPED_TRACE(c.name);
    SharedSampleRoute route;
    for (size_t i = 0; i < c.events.size(); ++i) {
      const Event & e = c.events[i];
      route.on_matched(e.companion, e.participant, e.change);
      EXPECT_EQ(e.follows_after, route.every_reader_follows()) << "after event " << i;
    }
  }
}

TEST(SharedSampleReferenceType, RoundTripsAndRefusesWhatIsNoReference)
{
  SharedSampleReferenceType type;
  SharedSampleReference sent;
  sent.segment = "kestrova-shm-0123456789abcdef";
  sent.slot = 11;
  sent.generation = (uint64_t{1} << 40) + 6;
  sent.size = 2764800 + 40;
  sent.writer_gid = {1, 15, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 3};
  eprosima::fastrtps::rtps::SerializedPayload_t payload(type.m_typeSize);
  ASSERT_TRUE(type.serialize(&sent, &payload));
  SharedSampleReference received;
  ASSERT_TRUE(type.deserialize(&payload, &received));
  EXPECT_EQ(sent.segment, received.segment);
  EXPECT_EQ(sent.slot, received.slot);
  EXPECT_EQ(sent.generation, received.generation);
  EXPECT_EQ(sent.size, received.size);
  EXPECT_EQ(sent.writer_gid, received.writer_gid);

  const uint32_t length = payload.length;
  payload.length = length - 1;
  EXPECT_FALSE(type.deserialize(&payload, &received)) << "short payload";
  payload.length = length;
  payload.data[5] ^= 0xff;
  EXPECT_FALSE(type.deserialize(&payload, &received)) << "another type's payload";
  payload.data[5] ^= 0xff;
  payload.data[44] = 200;
  EXPECT_FALSE(type.deserialize(&payload, &received)) << "name longer than the payload holds";

  sent.segment = std::string(60, 'a');
  EXPECT_FALSE(type.serialize(&sent, &payload)) << "a name too long to send";
}

size_t count_rings()
{
  size_t rings = 0;
  if (DIR * directory = ::opendir("/dev/shm")) {
    while (const dirent * entry = ::readdir(directory)) {
      rings += std::string(entry->d_name).rfind("kestrova-shm-", 0) == 0 ? 1 : 0;
    }
    ::closedir(directory);
  }
  return rings;
}

// A video stream's keyframes are large and go through the ring, the frames between them are
// small and go through the middleware: taken after both arrived, they still come in the order
// they were published.
TEST(SharedSamples, LargeAndSmallMessagesOfAWriterArriveInTheOrderPublished)
{
  rclcpp::init(0, nullptr);
  {
    auto node = std::make_shared<rclcpp::Node>("shared_sample_order");
    const std::string topic = "shared_order_" + std::to_string(::getpid());
    std::vector<std::string> received;
    auto subscription = node->create_subscription<sensor_msgs::msg::Image>(
      topic, rclcpp::QoS(10), [&](sensor_msgs::msg::Image::ConstSharedPtr image) {
        received.push_back(image->header.frame_id);
      });
    auto publisher = node->create_publisher<sensor_msgs::msg::Image>(topic, rclcpp::QoS(10));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (publisher->get_subscription_count() == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The companion writer and reader match alongside.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const size_t rings_before = count_rings();
    std::vector<std::string> sent;
    for (int i = 0; i < 10; ++i) {
      sensor_msgs::msg::Image image;
      image.header.frame_id = std::to_string(i);
      image.data.assign(i % 3 == 0 ? 600000 : 1000, static_cast<uint8_t>(i));
      publisher->publish(image);
      sent.push_back(image.header.frame_id);
    }
    EXPECT_EQ(rings_before + 1, count_rings()) << "the large messages took no ring";
    // Everything waits in the subscription before the first one is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    while (received.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
      rclcpp::spin_some(node);
    }
    EXPECT_EQ(sent, received);
  }
  rclcpp::shutdown();
}

}  // namespace
