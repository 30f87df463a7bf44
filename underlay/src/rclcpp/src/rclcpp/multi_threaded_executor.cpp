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

// The multi-threaded executor: every thread takes callbacks from the executor's shared pass
// and runs them; the base class keeps mutually exclusive groups exclusive.

#include "rclcpp/executors/multi_threaded_executor.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "rclcpp/any_executable.hpp"
#include "rclcpp/detail/wait_signal.hpp"
#include "rclcpp/utilities.hpp"

namespace rclcpp
{
namespace executors
{

MultiThreadedExecutor::MultiThreadedExecutor(
  const rclcpp::ExecutorOptions & options, size_t number_of_threads, bool yield_before_execute,
  std::chrono::nanoseconds timeout)
: rclcpp::Executor(options),
  number_of_threads_(
    number_of_threads > 0 ? number_of_threads :
                            std::max<size_t>(std::thread::hardware_concurrency(), 2)),
  yield_before_execute_(yield_before_execute),
  next_exec_timeout_(timeout)
{
  wake_waiters_when_group_frees_ = true;
}

MultiThreadedExecutor::~MultiThreadedExecutor() = default;

size_t MultiThreadedExecutor::get_number_of_threads()
{
  return number_of_threads_;
}

void MultiThreadedExecutor::run(size_t this_thread_number)
{
  (void)this_thread_number;
  while (rclcpp::ok(context_) && spinning_) {
    AnyExecutable any_executable;
    if (!get_next_executable(any_executable, next_exec_timeout_)) {
      continue;
    }
    if (yield_before_execute_) {
      std::this_thread::yield();
    }
    execute_any_executable(any_executable);
  }
}

void MultiThreadedExecutor::spin()
{
  SpinGuard guard(*this, "spin()");
  std::mutex error_mutex;
  std::exception_ptr error;
  // The first exception of any thread ends the spin of all of them.
  auto stop_all = [this]() {
    spinning_.store(false);
    context_->wait_signal().notify();
  };
  auto worker = [this, &error_mutex, &error, &stop_all](size_t thread_number) {
    try {
      run(thread_number);
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(error_mutex);
        if (!error) {
          error = std::current_exception();
        }
      }
      stop_all();
    }
  };
  std::vector<std::thread> threads;
  try {
    threads.reserve(number_of_threads_ - 1);
    for (size_t i = 1; i < number_of_threads_; ++i) {
      threads.emplace_back(worker, i);
    }
  } catch (...) {
    stop_all();
    for (auto & thread : threads) {
      thread.join();
    }
    throw;
  }
  worker(0);
  for (auto & thread : threads) {
    thread.join();
  }
  if (error) {
    std::rethrow_exception(error);
  }
}

}  // namespace executors
}  // namespace rclcpp
