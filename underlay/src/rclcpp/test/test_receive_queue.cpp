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

// The queue between the UDP sockets and Fast DDS: datagrams come out in order and intact
// however they fall around the ring's end, a full ring makes the producer wait for room and
// then drops, and a receiver that is forgotten, or a queue that stops, gets nothing afterwards.
// Its worker gives way to the socket threads only where it must share their one CPU. The gate
// in front of a new participant's input holds its receive threads until it opens.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../src/rclcpp/dds_receive_queue.hpp"

namespace
{

using rclcpp::detail::DatagramQueue;
using rclcpp::detail::ReceiveGate;
using Locator = DatagramQueue::Locator;

constexpr auto kPatience = std::chrono::seconds(10);

struct Datagram
{
  std::vector<uint8_t> bytes;
  uint32_t local_port;
  uint32_t remote_port;
};

// Records what it is given; hold() keeps the next delivery inside OnDataReceived until
// release().
class RecordingReceiver : public DatagramQueue::Receiver
{
public:
  void OnDataReceived(
    const eprosima::fastrtps::rtps::octet * data, const uint32_t size, const Locator & local,
    const Locator & remote) override
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    received_.push_back({std::vector<uint8_t>(data, data + size), local.port, remote.port});
    changed_.notify_all();
  }

  void hold()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }

  void release()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }

  bool wait_entered(size_t count)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this, count] { return entered_ >= count; });
  }

  bool wait_received(size_t count)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this, count] { return received_.size() >= count; });
  }

  std::vector<Datagram> received()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  size_t entered_ = 0;
  std::vector<Datagram> received_;
};

Locator port(uint32_t number)
{
  Locator locator;
  locator.port = number;
  return locator;
}

// Bytes that tell datagram `index` apart from its neighbours at every offset.
std::vector<uint8_t> content(uint32_t index, uint32_t size)
{
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(index * 31u + i * 7u);
  }
  return bytes;
}

bool push(DatagramQueue & queue, RecordingReceiver & receiver, uint32_t index, uint32_t size)
{
  const std::vector<uint8_t> bytes = content(index, size);
  return queue.push(&receiver, bytes.data(), size, port(index), port(index + 1));
}

TEST(DatagramQueue, DatagramsComeOutInOrderAndIntactWhereverTheRingWraps)
{
  constexpr size_t capacity = 64 * 1024;
  // Sizes that leave the end of the ring too short for a header, or for the next datagram,
  // or fill it exactly; 1 byte and the largest datagram that fits at all.
  const std::vector<uint32_t> sizes = {
    1,     13440,
    200,   static_cast<uint32_t>(capacity / 2 - DatagramQueue::footprint(0)),
    1456,  static_cast<uint32_t>(capacity - DatagramQueue::footprint(0)),
    9000,  64,
    30000, 3};
  RecordingReceiver receiver;
  // A full ring makes the producer wait for room, as a socket's thread does.
  DatagramQueue queue(capacity, kPatience, "test_queue");
  constexpr uint32_t count = 3000;
  for (uint32_t index = 0; index < count; ++index) {
    ASSERT_TRUE(push(queue, receiver, index, sizes[(index * 7u) % sizes.size()]))
      << "datagram " << index;
  }
  EXPECT_EQ(0u, queue.dropped());
  ASSERT_TRUE(receiver.wait_received(count));
  const std::vector<Datagram> received = receiver.received();
  for (uint32_t index = 0; index < count; ++index) {
    const uint32_t size = sizes[(index * 7u) % sizes.size()];
    ASSERT_EQ(index, received[index].local_port);
    ASSERT_EQ(index + 1, received[index].remote_port);
    ASSERT_EQ(content(index, size), received[index].bytes) << "datagram " << index;
  }
}

// A producer waits for room as long as the queue was told, then drops the datagram; one that
// could never fit is dropped at once. Nothing accepted is lost or reordered.
TEST(DatagramQueue, AFullRingMakesThePushWaitForRoomThenDrop)
{
  constexpr size_t capacity = 256 * 1024;
  constexpr uint32_t size = 13440;
  constexpr auto room_wait = std::chrono::milliseconds(500);
  RecordingReceiver receiver;
  DatagramQueue queue(capacity, room_wait, "test_queue");
  receiver.hold();
  ASSERT_TRUE(push(queue, receiver, 0, size));
  ASSERT_TRUE(receiver.wait_entered(1));

  // The first datagram is being delivered and keeps its room; the others fill the rest.
  uint32_t accepted = 1;
  const auto refused_at = [&] {
    while (push(queue, receiver, accepted, size)) {
      ++accepted;
    }
    return std::chrono::steady_clock::now();
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_GE(refused_at() - start, room_wait);
  EXPECT_EQ(capacity / DatagramQueue::footprint(size), accepted);
  EXPECT_EQ(1u, queue.dropped());
  // What still fits is taken; what never could is dropped without waiting.
  EXPECT_TRUE(push(queue, receiver, accepted++, 100));
  const auto oversized = std::chrono::steady_clock::now();
  EXPECT_FALSE(push(queue, receiver, accepted, static_cast<uint32_t>(capacity)));
  EXPECT_LT(std::chrono::steady_clock::now() - oversized, room_wait);
  EXPECT_EQ(2u, queue.dropped());

  // A producer waiting for room gets it as soon as deliveries free some.
  auto waiting = std::async(std::launch::async, [&queue, &receiver, accepted] {
    return push(queue, receiver, accepted, size);
  });
  EXPECT_EQ(std::future_status::timeout, waiting.wait_for(std::chrono::milliseconds(100)));
  receiver.release();
  ASSERT_EQ(std::future_status::ready, waiting.wait_for(kPatience));
  EXPECT_TRUE(waiting.get());
  ASSERT_TRUE(receiver.wait_received(accepted + 1));
  const std::vector<Datagram> received = receiver.received();
  for (uint32_t index = 0; index <= accepted; ++index) {
    EXPECT_EQ(index, received[index].local_port);
  }
  EXPECT_EQ(2u, queue.dropped());
}

// What Fast DDS relies on when it closes a socket: once forget() returns, the receiver may be
// freed, so a delivery to it still running must end first and nothing queued may follow.
TEST(DatagramQueue, AForgottenReceiverGetsNothingAfterItsDeliveryEnds)
{
  RecordingReceiver closing;
  RecordingReceiver staying;
  DatagramQueue queue(1024 * 1024, kPatience, "test_queue");
  closing.hold();
  ASSERT_TRUE(push(queue, closing, 0, 1000));
  ASSERT_TRUE(closing.wait_entered(1));
  ASSERT_TRUE(push(queue, closing, 1, 1000));
  ASSERT_TRUE(push(queue, staying, 2, 1000));
  ASSERT_TRUE(push(queue, closing, 3, 1000));
  ASSERT_TRUE(push(queue, staying, 4, 1000));

  auto forgotten = std::async(std::launch::async, [&queue, &closing] { queue.forget(&closing); });
  EXPECT_EQ(std::future_status::timeout, forgotten.wait_for(std::chrono::milliseconds(200)))
    << "forget() returned while a delivery to the receiver was running";
  closing.release();
  ASSERT_EQ(std::future_status::ready, forgotten.wait_for(kPatience));

  ASSERT_TRUE(staying.wait_received(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::vector<Datagram> closed = closing.received();
  ASSERT_EQ(1u, closed.size());
  EXPECT_EQ(0u, closed[0].local_port);
  const std::vector<Datagram> kept = staying.received();
  ASSERT_EQ(2u, kept.size());
  EXPECT_EQ(2u, kept[0].local_port);
  EXPECT_EQ(4u, kept[1].local_port);
}

TEST(DatagramQueue, StopWaitsForTheRunningDeliveryAndDropsTheRest)
{
  RecordingReceiver receiver;
  DatagramQueue queue(1024 * 1024, kPatience, "test_queue");
  receiver.hold();
  for (uint32_t index = 0; index < 10; ++index) {
    ASSERT_TRUE(push(queue, receiver, index, 500));
  }
  ASSERT_TRUE(receiver.wait_entered(1));
  auto stopped = std::async(std::launch::async, [&queue] { queue.stop(); });
  EXPECT_EQ(std::future_status::timeout, stopped.wait_for(std::chrono::milliseconds(200)));
  receiver.release();
  ASSERT_EQ(std::future_status::ready, stopped.wait_for(kPatience));
  EXPECT_FALSE(push(queue, receiver, 10, 500));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(1u, receiver.received().size());
}

// Nice value of this process's thread named `name`, or -100 when there is none.
int nice_of_thread(const std::string & name)
{
  DIR * tasks = opendir("/proc/self/task");
  int nice = -100;
  while (dirent * entry = tasks ? readdir(tasks) : nullptr) {
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string comm_name;
    if (std::getline(comm, comm_name) && comm_name == name) {
      nice = getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(entry->d_name)));
    }
  }
  if (tasks) {
    closedir(tasks);
  }
  return nice;
}

// The worker yields to the socket threads (nice 19) only where it cannot run beside them:
// when the process may use one CPU. Elsewhere a nice worker would starve on a busy machine.
TEST(DatagramQueue, ItsWorkerGivesWayOnlyWhenConfinedToOneCpu)
{
  cpu_set_t all;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof(all), &all));
  struct Case
  {
    const char * worker_name;
    bool one_cpu;
    int nice;
  };
  // Otherwise the worker keeps the nice value of the thread that made it.
  errno = 0;
  const int inherited = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(0, errno);
  std::vector<Case> cases = {{"queue_one_cpu", true, 19}};
  if (CPU_COUNT(&all) > 1) {
    cases.push_back({"queue_all_cpus", false, inherited});
  }
  for (const Case & c : cases) {
    SCOPED_TRACE(c.worker_name);
    // A thread of its own, so that only it and the worker it starts are confined.
    std::thread starter([&] {
      cpu_set_t cpus = all;
      if (c.one_cpu) {
        int first = 0;
        while (!CPU_ISSET(first, &all)) {
          ++first;
        }
        CPU_ZERO(&cpus);
        CPU_SET(first, &cpus);
      }
      ASSERT_EQ(0, sched_setaffinity(0, sizeof(cpus), &cpus));
      RecordingReceiver receiver;
      DatagramQueue queue(1024 * 1024, kPatience, c.worker_name);
      // A delivery comes after the worker has set itself up.
      ASSERT_TRUE(push(queue, receiver, 0, 64));
      ASSERT_TRUE(receiver.wait_received(1));
      EXPECT_EQ(c.nice, nice_of_thread(c.worker_name));
    });
    starter.join();
  }
}

TEST(ReceiveGate, HoldsReceiveThreadsUntilOpenedThenLetsEverythingThrough)
{
  ReceiveGate gate(kPatience);
  auto first = std::async(std::launch::async, [&gate] { gate.pass(); });
  auto second = std::async(std::launch::async, [&gate] { gate.pass(); });
  EXPECT_EQ(std::future_status::timeout, first.wait_for(std::chrono::milliseconds(200)));
  EXPECT_EQ(std::future_status::timeout, second.wait_for(std::chrono::milliseconds(0)));
  gate.open();
  EXPECT_EQ(std::future_status::ready, first.wait_for(kPatience));
  EXPECT_EQ(std::future_status::ready, second.wait_for(kPatience));
  gate.open();
  const auto start = std::chrono::steady_clock::now();
  gate.pass();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(ReceiveGate, AGateNobodyOpensStopsHoldingAfterItsLimit)
{
  const auto limit = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  ReceiveGate gate(limit);
  auto held = std::async(std::launch::async, [&gate] { gate.pass(); });
  EXPECT_EQ(std::future_status::timeout, held.wait_for(std::chrono::milliseconds(100)));
  ASSERT_EQ(std::future_status::ready, held.wait_for(kPatience));
  EXPECT_GE(std::chrono::steady_clock::now() - start, limit);
  EXPECT_FALSE(gate.is_open());
}

}  // namespace
