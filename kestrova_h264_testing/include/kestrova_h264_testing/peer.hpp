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

// A ROS 2 node in the test process that feeds a program under test and reads what it
// publishes, with the programs' QoS.

#ifndef KESTROVA_H264_TESTING__PEER_HPP_
#define KESTROVA_H264_TESTING__PEER_HPP_

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestrova_h264_testing/process.hpp"
#include "rclcpp/rclcpp.hpp"

namespace kestrova_h264_testing
{

/// A node spun on a thread of its own that publishes to and subscribes on any topic with QoS
/// depth 10 (reliable, volatile), as the programs do. Messages are received on the spin thread
/// and kept per topic.
class Peer
{
public:
  /// Creates the node `name` and starts spinning it.
  explicit Peer(const std::string & name = "kestrova_test_peer");
  /// Stops spinning and destroys the node.
  ~Peer();

  Peer(const Peer &) = delete;
  Peer & operator=(const Peer &) = delete;

  /// The node (for the graph, the clock ...).
  rclcpp::Node & node() { return *node_; }

  /// The publisher of `topic`, created on first use.
  template <typename MessageT>
  std::shared_ptr<rclcpp::Publisher<MessageT>> Publisher(const std::string & topic)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto & slot = publishers_[topic];
    if (!slot) {
      slot = node_->create_publisher<MessageT>(topic, rclcpp::QoS(10));
    }
    return std::static_pointer_cast<rclcpp::Publisher<MessageT>>(slot);
  }

  /// Publishes `message` on `topic`.
  template <typename MessageT>
  void Publish(const std::string & topic, const MessageT & message)
  {
    Publisher<MessageT>(topic)->publish(message);
  }

  /// Creates the publisher of `topic` if needed and waits until at least `count` subscriptions
  /// are matched with it; false on timeout.
  template <typename MessageT>
  bool WaitForSubscribers(
    const std::string & topic, size_t count = 1, std::chrono::milliseconds timeout = kLongWait)
  {
    auto publisher = Publisher<MessageT>(topic);
    return WaitUntil([&] { return publisher->get_subscription_count() >= count; }, timeout);
  }

  /// Starts keeping the messages published on `topic` (once per topic), with `qos` (a best
  /// effort publisher needs a best effort subscription).
  template <typename MessageT>
  void Listen(const std::string & topic, const rclcpp::QoS & qos = rclcpp::QoS(10))
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (subscriptions_.count(topic) != 0) {
      return;
    }
    subscriptions_[topic] = node_->create_subscription<MessageT>(
      topic, qos, [this, topic](std::shared_ptr<MessageT> message) {
        {
          std::lock_guard<std::mutex> inner(mutex_);
          received_[topic].push_back(std::move(message));
        }
        cv_.notify_all();
      });
  }

  /// Waits until a publisher is matched with the subscription of `topic` (Listen() first).
  bool WaitForPublisher(const std::string & topic, std::chrono::milliseconds timeout = kLongWait);

  /// Waits until at least `count` messages have arrived on `topic`; false on timeout.
  bool WaitForMessages(
    const std::string & topic, size_t count, std::chrono::milliseconds timeout = kLongWait);

  /// Copies of the messages received on `topic` so far, oldest first, from the `first`-th on.
  template <typename MessageT>
  std::vector<MessageT> Received(const std::string & topic, size_t first = 0)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto & received = received_[topic];
    std::vector<MessageT> out;
    for (size_t i = first; i < received.size(); ++i) {
      out.push_back(*std::static_pointer_cast<MessageT>(received[i]));
    }
    return out;
  }

  /// Number of messages received on `topic` so far.
  size_t Count(const std::string & topic);

private:
  rclcpp::Node::SharedPtr node_;
  rclcpp::executors::SingleThreadedExecutor executor_;
  std::thread spinner_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, std::shared_ptr<void>> publishers_;
  std::map<std::string, rclcpp::SubscriptionBase::SharedPtr> subscriptions_;
  std::map<std::string, std::vector<std::shared_ptr<void>>> received_;
};

}  // namespace kestrova_h264_testing

#endif  // KESTROVA_H264_TESTING__PEER_HPP_
