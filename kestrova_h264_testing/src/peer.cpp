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

// The ROS 2 peer of process tests.

#include "kestrova_h264_testing/peer.hpp"

#include <memory>
#include <stdexcept>
#include <string>

namespace kestrova_h264_testing
{

Peer::Peer(const std::string & name) : node_(std::make_shared<rclcpp::Node>(name))
{
  executor_.add_node(node_);
  spinner_ = std::thread([this] { executor_.spin(); });
}

Peer::~Peer()
{
  executor_.cancel();
  if (spinner_.joinable()) {
    spinner_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  subscriptions_.clear();
  publishers_.clear();
}

bool Peer::WaitForPublisher(const std::string & topic, std::chrono::milliseconds timeout)
{
  rclcpp::SubscriptionBase::SharedPtr subscription;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = subscriptions_.find(topic);
    if (it == subscriptions_.end()) {
      throw std::logic_error("WaitForPublisher(" + topic + ") before Listen()");
    }
    subscription = it->second;
  }
  return WaitUntil([&] { return subscription->get_publisher_count() > 0; }, timeout);
}

bool Peer::WaitForMessages(
  const std::string & topic, size_t count, std::chrono::milliseconds timeout)
{
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return received_[topic].size() >= count; });
}

size_t Peer::Count(const std::string & topic)
{
  std::lock_guard<std::mutex> lock(mutex_);
  return received_[topic].size();
}

}  // namespace kestrova_h264_testing
