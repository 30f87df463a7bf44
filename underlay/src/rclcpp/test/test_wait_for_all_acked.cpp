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

// Publisher::wait_for_all_acked: true when every matched subscription acknowledged, false when
// one cannot (its process stopped with SIGSTOP), and true again once it runs. The subscription
// lives in a child process: this binary started with --reliable-subscriber TOPIC.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "executor_test_support.hpp"
#include "rclcpp/rclcpp.hpp"
#include "std_msgs/msg/string.hpp"

extern char ** environ;

using namespace std::chrono_literals;
using executor_test::StringMsg;
using executor_test::unique_topic;
using executor_test::wait_until;

namespace
{

// The child: a reliable subscription on the topic, spun until SIGINT.
int run_reliable_subscriber(int argc, char ** argv, const std::string & topic)
{
  rclcpp::init(argc, argv);
  auto node = std::make_shared<rclcpp::Node>("acked_subscriber");
  auto subscription = node->create_subscription<StringMsg>(
    topic, rclcpp::QoS(10).reliable(), [](const StringMsg &) {});
  rclcpp::spin(node);
  rclcpp::shutdown();
  return 0;
}

// The child process, interrupted and reaped when the test ends.
class Child
{
public:
  explicit Child(const std::string & topic)
  {
    const std::string self = "/proc/self/exe";
    const std::string flag = "--reliable-subscriber";
    char * args[] = {
      const_cast<char *>(self.c_str()), const_cast<char *>(flag.c_str()),
      const_cast<char *>(topic.c_str()), nullptr};
    if (posix_spawn(&pid_, self.c_str(), nullptr, nullptr, args, environ) != 0) {
      pid_ = -1;
    }
  }

  ~Child()
  {
    if (pid_ > 0) {
      kill(pid_, SIGCONT);
      kill(pid_, SIGINT);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

  pid_t pid() const { return pid_; }

private:
  pid_t pid_ = -1;
};

}  // namespace

TEST(WaitForAllAcked, without_reliable_subscriptions_it_is_true_at_once)
{
  auto node = std::make_shared<rclcpp::Node>("acked_alone");
  auto reliable = node->create_publisher<StringMsg>(unique_topic("alone"), rclcpp::QoS(10));
  auto best_effort =
    node->create_publisher<StringMsg>(unique_topic("alone_be"), rclcpp::QoS(10).best_effort());
  reliable->publish(StringMsg());
  best_effort->publish(StringMsg());
  EXPECT_TRUE(reliable->wait_for_all_acked(0ms));
  EXPECT_TRUE(best_effort->wait_for_all_acked(0ms));
}

TEST(WaitForAllAcked, a_stopped_subscriber_keeps_it_false_until_it_runs)
{
  const std::string topic = unique_topic("acked");
  auto node = std::make_shared<rclcpp::Node>("acked_publisher");
  auto publisher = node->create_publisher<StringMsg>(topic, rclcpp::QoS(10).reliable());
  Child child(topic);
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(wait_until([&] { return publisher->get_subscription_count() == 1; }, 20000ms));

  StringMsg message;
  message.data = "first";
  publisher->publish(message);
  EXPECT_TRUE(publisher->wait_for_all_acked(10s));

  ASSERT_EQ(kill(child.pid(), SIGSTOP), 0);
  message.data = "while stopped";
  publisher->publish(message);
  EXPECT_FALSE(publisher->wait_for_all_acked(300ms));

  ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
  EXPECT_TRUE(publisher->wait_for_all_acked(std::chrono::seconds(10)));
}

int main(int argc, char ** argv)
{
  if (argc == 3 && std::string(argv[1]) == "--reliable-subscriber") {
    return run_reliable_subscriber(1, argv, argv[2]);
  }
  return executor_test::run_tests_in_private_domain(argc, argv);
}
