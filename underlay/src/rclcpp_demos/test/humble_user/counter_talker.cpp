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

// Publishes the counts 1 to 5 through a type adapter, with the publisher options and the
// acknowledgement wait of Humble's examples, and says what it did.

#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "counter_adapter.hpp"
#include "rclcpp/rclcpp.hpp"

using namespace std::chrono_literals;

int main(int argc, char * argv[])
{
  rclcpp::init(argc, argv);
  auto node = std::make_shared<rclcpp::Node>("counter_talker");

  rclcpp::PublisherOptions options;
  options.require_unique_network_flow_endpoints =
    RMW_UNIQUE_NETWORK_FLOW_ENDPOINTS_OPTIONALLY_REQUIRED;
  auto publisher = node->create_publisher<Count>("counts", rclcpp::QoS(10).reliable(), options);

  std::ostringstream flows;
  for (const auto & flow : publisher->get_network_flow_endpoints()) {
    flows << flow;
  }
  std::cout << "talker flows: " << flows.str() << std::endl;

  // A strict request cannot be met by a publisher, as with rmw_fastrtps.
  rclcpp::PublisherOptions strict;
  strict.require_unique_network_flow_endpoints =
    RMW_UNIQUE_NETWORK_FLOW_ENDPOINTS_STRICTLY_REQUIRED;
  try {
    node->create_publisher<std_msgs::msg::Int32>("strict", 10, strict);
    std::cout << "talker strict: created" << std::endl;
  } catch (const rclcpp::exceptions::RCLError & error) {
    std::cout << "talker strict: " << error.what() << std::endl;
  }

  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (rclcpp::ok() && publisher->get_subscription_count() == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  for (int32_t value = 1; value <= 5 && rclcpp::ok(); ++value) {
    if (value % 2 == 0) {
      publisher->publish(Count{value});
    } else {
      auto message = std::make_unique<Count>();
      message->value = value;
      publisher->publish(std::move(message));
    }
    std::this_thread::sleep_for(100ms);
  }
  const bool acked = publisher->wait_for_all_acked(5s);
  std::cout << "talker acked: " << (acked ? "yes" : "no") << std::endl;
  rclcpp::shutdown();
  return acked ? 0 : 1;
}
