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

// UDP whose sockets are emptied by threads that only copy datagrams into a queue of our own,
// while a second thread per socket hands them to Fast DDS: reassembly, history and the
// reader's lock never keep a socket from being read.

#ifndef RCLCPP__DDS_RECEIVE_QUEUE_HPP_
#define RCLCPP__DDS_RECEIVE_QUEUE_HPP_

#include <fastdds/rtps/common/Locator.h>
#include <fastdds/rtps/transport/ChainingTransport.h>
#include <fastdds/rtps/transport/ChainingTransportDescriptor.h>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "dds_acknack.hpp"
#include "dds_receive_gate.hpp"

namespace rclcpp
{
namespace detail
{

/// Datagrams waiting to be processed, each with the receiver it goes to, in arrival order, in a
/// ring of fixed size that is touched when the queue is made, so that queueing never faults
/// pages in. One thread delivers them; any number may push. A datagram that does not fit waits
/// for room up to `room_wait` (meanwhile the socket's own buffer fills, as without the queue),
/// then is dropped.
class DatagramQueue
{
public:
  using Locator = eprosima::fastdds::rtps::Locator;
  using Receiver = eprosima::fastdds::rtps::TransportReceiverInterface;

  /// Starts the delivering thread (named `name`, at most 15 characters). Throws
  /// std::runtime_error when the ring cannot be mapped or the thread cannot start.
  DatagramQueue(size_t capacity, std::chrono::milliseconds room_wait, const char * name);
  ~DatagramQueue();

  DatagramQueue(const DatagramQueue &) = delete;
  DatagramQueue & operator=(const DatagramQueue &) = delete;

  /// Copies the datagram in for `receiver`; false when it was dropped (no room in time, or
  /// stopped).
  bool push(
    Receiver * receiver, const uint8_t * data, uint32_t size, const Locator & local,
    const Locator & remote);

  /// Drops what is queued for `receiver` and returns once no delivery to it is running; nothing
  /// reaches it afterwards unless pushed again.
  void forget(Receiver * receiver);

  /// Drops everything queued and returns once no delivery is running. Idempotent.
  void stop();

  /// Datagrams dropped for want of room so far.
  uint64_t dropped() const;

  /// Bytes a datagram of `size` bytes takes in the ring.
  static size_t footprint(uint32_t size);

private:
  struct Header;

  void run();
  Header * header_at(size_t offset) const;
  // The offset of the record after the one at `offset`, the ring's end skipped.
  size_t skip_end(size_t offset) const;

  // The ring: an anonymous mapping, unmapped by the destructor.
  uint8_t * mapping_ = nullptr;
  size_t mapping_size_ = 0;
  uint8_t * ring_ = nullptr;
  size_t capacity_ = 0;

  mutable std::mutex mutex_;
  std::chrono::milliseconds room_wait_;
  std::condition_variable ready_;      // a datagram was queued, or stopping
  std::condition_variable room_;       // a datagram was released, or stopping
  std::condition_variable delivered_;  // a delivery ended
  size_t head_ = 0;                    // where the next datagram goes
  size_t tail_ = 0;                    // the oldest datagram not yet delivered
  size_t used_ = 0;                    // bytes from tail_ to head_, skipped ends included
  size_t records_ = 0;                 // datagrams queued, the one being delivered included
  Receiver * delivering_ = nullptr;
  bool stopping_ = false;
  uint64_t dropped_ = 0;
  std::thread worker_;
};

/// UDPv4 (the descriptor's settings: interfaces, socket buffers) whose input sockets share one
/// DatagramQueue of `queue_size` bytes, and pass `gate` first when there is one.
struct QueuedUdpTransportDescriptor : public eprosima::fastdds::rtps::ChainingTransportDescriptor
{
  QueuedUdpTransportDescriptor(
    std::shared_ptr<eprosima::fastdds::rtps::UDPv4TransportDescriptor> udp, uint32_t queue_size,
    std::shared_ptr<ReceiveGate> gate = nullptr);

  eprosima::fastdds::rtps::TransportInterface * create_transport() const override;

  uint32_t queue_size;
  std::shared_ptr<ReceiveGate> gate;
};

/// The transport made from a QueuedUdpTransportDescriptor; Fast DDS owns it. Incoming ACKNACKs
/// of other DDS implementations are put in the form Fast DDS acts on (AcknackAdapter).
class QueuedUdpTransport : public eprosima::fastdds::rtps::ChainingTransport
{
public:
  explicit QueuedUdpTransport(const QueuedUdpTransportDescriptor & descriptor);
  ~QueuedUdpTransport() override;

  eprosima::fastdds::rtps::TransportDescriptorInterface * get_configuration() override
  {
    return &descriptor_;
  }

  bool OpenInputChannel(
    const eprosima::fastdds::rtps::Locator & locator,
    eprosima::fastdds::rtps::TransportReceiverInterface * receiver,
    uint32_t max_message_size) override;

  bool CloseInputChannel(const eprosima::fastdds::rtps::Locator & locator) override;

  /// Output is UDPv4's own: its sender resources go to Fast DDS unwrapped, so that a writer's
  /// sending locators (its network flow endpoints) are reported as for plain UDPv4.
  bool OpenOutputChannel(
    eprosima::fastdds::rtps::SendResourceList & sender_resource_list,
    const eprosima::fastdds::rtps::Locator & locator) override;

  bool send(
    eprosima::fastrtps::rtps::SenderResource * low_sender_resource,
    const eprosima::fastrtps::rtps::octet * send_buffer, uint32_t send_buffer_size,
    eprosima::fastrtps::rtps::LocatorsIterator * destination_locators_begin,
    eprosima::fastrtps::rtps::LocatorsIterator * destination_locators_end,
    const std::chrono::steady_clock::time_point & timeout) override;

  void receive(
    eprosima::fastdds::rtps::TransportReceiverInterface * next_receiver,
    const eprosima::fastrtps::rtps::octet * receive_buffer, uint32_t receive_buffer_size,
    const eprosima::fastdds::rtps::Locator & local_locator,
    const eprosima::fastdds::rtps::Locator & remote_locator) override;

private:
  QueuedUdpTransportDescriptor descriptor_;
  // Null when it could not be made: the sockets' threads then deliver themselves.
  std::unique_ptr<DatagramQueue> queue_;
  // Other vendors' ACKNACKs, put in the form Fast DDS acts on.
  AcknackAdapter acknacks_;
  std::mutex receivers_mutex_;
  std::map<eprosima::fastdds::rtps::Locator, eprosima::fastdds::rtps::TransportReceiverInterface *>
    receivers_;
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DDS_RECEIVE_QUEUE_HPP_
