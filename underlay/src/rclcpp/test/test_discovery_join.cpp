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

// A participant that starts while others run matches them from their answer to its first
// announcement, not from their next periodic one (3 s later with Fast DDS). Over UDP, which
// is where that answer used to arrive before the new participant could take it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "rclcpp/rclcpp.hpp"
#include "std_msgs/msg/string.hpp"

namespace
{

// Well below the running participant's announcement period, well above a direct answer.
constexpr auto kPromptMatch = std::chrono::milliseconds(1000);

rclcpp::Context::SharedPtr make_context()
{
  auto context = std::make_shared<rclcpp::Context>();
  context->init(0, nullptr);
  return context;
}

TEST(DiscoveryJoin, ANewPublisherMatchesARunningSubscriberFromItsAnswer)
{
  auto running = make_context();
  auto listener =
    std::make_shared<rclcpp::Node>("join_listener", rclcpp::NodeOptions().context(running));
  auto subscription = listener->create_subscription<std_msgs::msg::String>(
    "join_topic", 10, [](const std_msgs::msg::String &) {});
  // Past the running participant's first announcements, so that only its answer or its
  // periodic announcement can tell a newcomer about it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const auto start = std::chrono::steady_clock::now();
    auto joining = make_context();
    auto talker =
      std::make_shared<rclcpp::Node>("join_talker", rclcpp::NodeOptions().context(joining));
    auto publisher = talker->create_publisher<std_msgs::msg::String>("join_topic", 10);
    while (publisher->get_subscription_count() == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
    EXPECT_LT(waited, kPromptMatch) << "matched after " << waited.count() << " ms";
    publisher.reset();
    talker.reset();
    joining->shutdown("trial over");
  }
  subscription.reset();
  listener.reset();
  running->shutdown("test over");
}

}  // namespace
