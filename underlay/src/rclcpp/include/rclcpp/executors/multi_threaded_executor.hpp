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

#ifndef RCLCPP__EXECUTORS__MULTI_THREADED_EXECUTOR_HPP_
#define RCLCPP__EXECUTORS__MULTI_THREADED_EXECUTOR_HPP_

// The executor that runs callbacks on a pool of threads, as far as their callback groups allow:
// callbacks of reentrant groups and of different groups run side by side.

#include <chrono>
#include <cstddef>

#include "rclcpp/executor.hpp"
#include "rclcpp/executor_options.hpp"
#include "rclcpp/macros.hpp"
#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{
namespace executors
{

/// Runs callbacks on several threads. Two callbacks of one mutually exclusive group never run
/// at once; those of a reentrant group may, the same subscription or timer included.
class MultiThreadedExecutor : public rclcpp::Executor
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS(MultiThreadedExecutor)

  /// \param number_of_threads threads spin() runs on, the calling one included; 0 means
  ///   std::thread::hardware_concurrency(), and at least 2.
  /// \param yield_before_execute yield the thread between taking a callback and running it.
  /// \param timeout how long a thread waits for work before it looks at the executor's state
  ///   again (negative: until woken).
  RCLCPP_PUBLIC
  explicit MultiThreadedExecutor(
    const rclcpp::ExecutorOptions & options = rclcpp::ExecutorOptions(),
    size_t number_of_threads = 0, bool yield_before_execute = false,
    std::chrono::nanoseconds timeout = std::chrono::nanoseconds(-1));

  RCLCPP_PUBLIC
  ~MultiThreadedExecutor() override;

  /// Runs callbacks on get_number_of_threads() threads until the context shuts down or
  /// cancel() is called; returns once every thread has finished its callback. An exception a
  /// callback throws stops all threads and is thrown here.
  RCLCPP_PUBLIC
  void spin() override;

  RCLCPP_PUBLIC
  size_t get_number_of_threads();

protected:
  /// The loop of one thread of spin().
  RCLCPP_PUBLIC
  void run(size_t this_thread_number);

private:
  RCLCPP_DISABLE_COPY(MultiThreadedExecutor)

  size_t number_of_threads_;
  bool yield_before_execute_;
  std::chrono::nanoseconds next_exec_timeout_;
};

}  // namespace executors
}  // namespace rclcpp

#endif  // RCLCPP__EXECUTORS__MULTI_THREADED_EXECUTOR_HPP_
