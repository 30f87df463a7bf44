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

// The datagram queue behind each UDP socket, and the transport that puts it there.

#include "dds_receive_queue.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "rcutils/logging_macros.h"

namespace rclcpp
{
namespace detail
{

namespace rtps = eprosima::fastdds::rtps;

struct DatagramQueue::Header
{
  uint32_t size;  // of the datagram
  uint32_t span;  // bytes this record takes, header and padding included; 0: the ring wraps here
  Receiver * receiver;  // null once forgotten
  Locator local;
  Locator remote;
};

namespace
{

constexpr size_t kAlignment = alignof(std::max_align_t);
// Transparent huge pages make touching the ring cheap; it is aligned to them when it can be.
constexpr size_t kHugePage = 2u * 1024 * 1024;

constexpr size_t align_up(size_t value, size_t alignment)
{
  return (value + alignment - 1) / alignment * alignment;
}

// The kernel's struct sched_attr (first version plus utilization clamps); the C library has
// no declaration of it.
struct SchedAttr
{
  uint32_t size;
  uint32_t sched_policy;
  uint64_t sched_flags;
  int32_t sched_nice;
  uint32_t sched_priority;
  uint64_t sched_runtime;
  uint64_t sched_deadline;
  uint64_t sched_period;
  uint32_t sched_util_min;
  uint32_t sched_util_max;
};

// How long a socket's thread waits for room in a full queue before it drops the datagram. The
// socket keeps receiving into its own buffer meanwhile, so a queue that is full for a moment
// loses nothing as long as that buffer holds; one full for longer has a stuck consumer.
constexpr std::chrono::milliseconds kRoomWait{100};

// Scheduling slice a socket's thread asks for: it does little at each wake-up, so a short
// slice lets it preempt the thread running on its CPU at once (Linux 6.12 and later), as a
// burst that arrives meanwhile fills the socket's buffer within a millisecond. Older kernels
// ignore the request.
constexpr uint64_t kSocketThreadSliceNs = 100u * 1000u;

// Nice value of the thread that hands queued datagrams to Fast DDS when the process may run on
// one CPU only. Sharing that CPU with a socket's thread during a burst, a worker of equal weight
// keeps that thread from preempting it (the kernel deems the socket's thread, which ran most of
// the burst, ahead of its share) until its slice ends, and the socket's buffer overflows
// meanwhile: a reader pinned to one CPU lost 5-20 of 45 720p frames from Cyclone DDS with stock
// socket buffers, none at nice 19 (4 runs; nice 5 and 10 lost as many as 0). With more CPUs
// the worker runs beside the socket's thread instead, and a nice worker would starve whenever
// other work fills the machine: raw 720p between two hosts with two busy loops running got 105
// of 450 frames through at nice 19, all 450 at nice 0.
constexpr int kSingleCpuWorkerNice = 19;

// True when the calling thread may run on one CPU only (taskset, cpusets of one CPU).
bool confined_to_one_cpu()
{
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  return sched_getaffinity(0, sizeof(cpus), &cpus) == 0 && CPU_COUNT(&cpus) == 1;
}

// Asks for that slice for the calling thread, keeping its policy and nice value; threads
// with another policy than SCHED_OTHER are left as they are.
void request_short_slice()
{
  SchedAttr attr{};
  if (
    syscall(SYS_sched_getattr, 0, &attr, static_cast<unsigned>(sizeof(attr)), 0u) != 0 ||
    attr.sched_policy != SCHED_OTHER) {
    return;
  }
  attr.size = sizeof(attr);
  attr.sched_runtime = kSocketThreadSliceNs;
  // Advice only: a kernel that refuses it changes nothing.
  syscall(SYS_sched_setattr, 0, &attr, 0u);
}

}  // namespace

size_t DatagramQueue::footprint(uint32_t size)
{
  return align_up(sizeof(Header) + size, kAlignment);
}

DatagramQueue::DatagramQueue(
  size_t capacity, std::chrono::milliseconds room_wait, const char * name)
: capacity_(align_up(capacity, kAlignment)), room_wait_(room_wait)
{
  mapping_size_ = capacity_ + kHugePage;
  void * mapping =
    mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    throw std::runtime_error(
      "cannot map a receive queue of " + std::to_string(capacity_) +
      " bytes: " + std::strerror(errno));
  }
  mapping_ = static_cast<uint8_t *>(mapping);
  ring_ = reinterpret_cast<uint8_t *>(align_up(reinterpret_cast<uintptr_t>(mapping_), kHugePage));
  // Advice only: without huge pages the ring is touched page by page, once.
  madvise(ring_, capacity_, MADV_HUGEPAGE);
  std::memset(ring_, 0, capacity_);
  try {
    worker_ = std::thread(&DatagramQueue::run, this);
  } catch (const std::system_error & e) {
    munmap(mapping_, mapping_size_);
    throw std::runtime_error(std::string("cannot start a receive queue thread: ") + e.what());
  }
  pthread_setname_np(worker_.native_handle(), name);
}

DatagramQueue::~DatagramQueue()
{
  stop();
  munmap(mapping_, mapping_size_);
}

DatagramQueue::Header * DatagramQueue::header_at(size_t offset) const
{
  return reinterpret_cast<Header *>(ring_ + offset);
}

size_t DatagramQueue::skip_end(size_t offset) const
{
  // A record never straddles the end: the end is skipped when the next one did not fit.
  return capacity_ - offset < sizeof(Header) || header_at(offset)->span == 0 ? 0 : offset;
}

bool DatagramQueue::push(
  Receiver * receiver, const uint8_t * data, uint32_t size, const Locator & local,
  const Locator & remote)
{
  const size_t need = footprint(size);
  std::unique_lock<std::mutex> lock(mutex_);
  if (need > capacity_) {
    ++dropped_;
    return false;
  }
  size_t offset = 0;
  size_t skipped = 0;
  // Where the datagram goes, or false while there is no room for it.
  auto place = [this, need, &offset, &skipped]() {
    if (records_ == 0) {
      // Empty: start at the beginning, so that datagrams rarely straddle the end.
      head_ = tail_ = used_ = 0;
    }
    offset = head_;
    skipped = 0;
    if (capacity_ - head_ < need) {
      skipped = capacity_ - head_;
      offset = 0;
    }
    return used_ + skipped + need <= capacity_;
  };
  if (!room_.wait_for(lock, room_wait_, [this, &place] { return stopping_ || place(); })) {
    ++dropped_;
    return false;
  }
  if (stopping_) {
    return false;
  }
  if (skipped >= sizeof(Header)) {
    new (ring_ + head_) Header{0, 0, nullptr, Locator(), Locator()};
  }
  new (ring_ + offset) Header{size, static_cast<uint32_t>(need), receiver, local, remote};
  std::memcpy(ring_ + offset + sizeof(Header), data, size);
  used_ += skipped + need;
  head_ = offset + need == capacity_ ? 0 : offset + need;
  const bool was_empty = records_++ == 0;
  lock.unlock();
  if (was_empty) {
    ready_.notify_one();
  }
  return true;
}

void DatagramQueue::run()
{
  if (confined_to_one_cpu()) {
    // Advice only: raising a thread's own nice value needs no privilege.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kSingleCpuWorkerNice);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stopping_ || records_ > 0; });
    if (stopping_) {
      return;
    }
    const size_t start = skip_end(tail_);
    used_ -= start == tail_ ? 0 : capacity_ - tail_;
    tail_ = start;
    const Header * header = header_at(tail_);
    // push() writes only outside [tail_, tail_ + span) until the record is released below.
    delivering_ = header->receiver;
    if (delivering_ != nullptr) {
      lock.unlock();
      delivering_->OnDataReceived(
        ring_ + tail_ + sizeof(Header), header->size, header->local, header->remote);
      lock.lock();
      delivering_ = nullptr;
      delivered_.notify_all();
    }
    const size_t span = header->span;
    used_ -= span;
    tail_ = tail_ + span == capacity_ ? 0 : tail_ + span;
    --records_;
    room_.notify_all();
  }
}

void DatagramQueue::forget(Receiver * receiver)
{
  std::unique_lock<std::mutex> lock(mutex_);
  size_t offset = tail_;
  for (size_t left = records_; left > 0; --left) {
    offset = skip_end(offset);
    Header * header = header_at(offset);
    if (header->receiver == receiver) {
      header->receiver = nullptr;
    }
    offset = offset + header->span == capacity_ ? 0 : offset + header->span;
  }
  delivered_.wait(lock, [this, receiver] { return delivering_ != receiver; });
}

void DatagramQueue::stop()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_one();
  room_.notify_all();
  if (worker_.joinable()) {
    worker_.join();
  }
}

uint64_t DatagramQueue::dropped() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

QueuedUdpTransportDescriptor::QueuedUdpTransportDescriptor(
  std::shared_ptr<rtps::UDPv4TransportDescriptor> udp, uint32_t queue_size_bytes,
  std::shared_ptr<ReceiveGate> receive_gate)
: ChainingTransportDescriptor(std::move(udp)),
  queue_size(queue_size_bytes),
  gate(std::move(receive_gate))
{
}

rtps::TransportInterface * QueuedUdpTransportDescriptor::create_transport() const
{
  return new QueuedUdpTransport(*this);
}

QueuedUdpTransport::QueuedUdpTransport(const QueuedUdpTransportDescriptor & descriptor)
: ChainingTransport(descriptor), descriptor_(descriptor)
{
  try {
    queue_ = std::make_unique<DatagramQueue>(descriptor_.queue_size, kRoomWait, "rclcpp_udp_in");
  } catch (const std::exception & e) {
    RCUTILS_LOG_WARN_NAMED(
      "rclcpp", "UDP input is processed on the sockets' threads, without a queue: %s", e.what());
  }
}

QueuedUdpTransport::~QueuedUdpTransport()
{
  // The sockets' threads go first: they are the ones that push into the queue.
  low_level_transport_.reset();
  queue_.reset();
}

bool QueuedUdpTransport::OpenInputChannel(
  const rtps::Locator & locator, rtps::TransportReceiverInterface * receiver,
  uint32_t max_message_size)
{
  if (!ChainingTransport::OpenInputChannel(locator, receiver, max_message_size)) {
    return false;
  }
  std::lock_guard<std::mutex> lock(receivers_mutex_);
  receivers_.emplace(locator, receiver);
  return true;
}

bool QueuedUdpTransport::CloseInputChannel(const rtps::Locator & locator)
{
  // Closing the socket joins its thread, so nothing is pushed for it after this.
  const bool closed = ChainingTransport::CloseInputChannel(locator);
  rtps::TransportReceiverInterface * receiver = nullptr;
  {
    std::lock_guard<std::mutex> lock(receivers_mutex_);
    auto found = receivers_.find(locator);
    if (found != receivers_.end()) {
      receiver = found->second;
      receivers_.erase(found);
    }
  }
  // Fast DDS frees the receiver once this returns: no delivery to it may still run.
  if (receiver != nullptr && queue_) {
    queue_->forget(receiver);
  }
  return closed;
}

bool QueuedUdpTransport::OpenOutputChannel(
  rtps::SendResourceList & sender_resource_list, const rtps::Locator & locator)
{
  return low_level_transport_->OpenOutputChannel(sender_resource_list, locator);
}

bool QueuedUdpTransport::send(
  eprosima::fastrtps::rtps::SenderResource * low_sender_resource,
  const eprosima::fastrtps::rtps::octet * send_buffer, uint32_t send_buffer_size,
  eprosima::fastrtps::rtps::LocatorsIterator * destination_locators_begin,
  eprosima::fastrtps::rtps::LocatorsIterator * destination_locators_end,
  const std::chrono::steady_clock::time_point & timeout)
{
  return low_sender_resource->send(
    send_buffer, send_buffer_size, destination_locators_begin, destination_locators_end, timeout);
}

void QueuedUdpTransport::receive(
  rtps::TransportReceiverInterface * next_receiver,
  const eprosima::fastrtps::rtps::octet * receive_buffer, uint32_t receive_buffer_size,
  const rtps::Locator & local_locator, const rtps::Locator & remote_locator)
{
  // Called on the sockets' threads, which Fast DDS makes.
  static thread_local bool slice_requested = false;
  if (!slice_requested) {
    slice_requested = true;
    request_short_slice();
  }
  // The socket's own buffer keeps what arrives while the gate holds this thread.
  if (descriptor_.gate) {
    descriptor_.gate->pass();
  }
  static thread_local std::vector<uint8_t> adapted;
  const uint8_t * message = acknacks_.adapt(receive_buffer, receive_buffer_size, adapted);
  if (queue_) {
    queue_->push(next_receiver, message, receive_buffer_size, local_locator, remote_locator);
  } else {
    next_receiver->OnDataReceived(message, receive_buffer_size, local_locator, remote_locator);
  }
}

}  // namespace detail
}  // namespace rclcpp
