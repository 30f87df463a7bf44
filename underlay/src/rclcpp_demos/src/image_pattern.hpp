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

#ifndef IMAGE_PATTERN_HPP_
#define IMAGE_PATTERN_HPP_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The bytes of frame `sequence`: every byte depends on the frame and its position, so a
// frame that arrives shifted, truncated or mixed with another does not pass the check.
inline uint8_t pattern_byte(uint64_t sequence, size_t index)
{
  return static_cast<uint8_t>((sequence * 131u) ^ (index * 7u) ^ (index >> 9));
}

inline void fill_pattern(uint64_t sequence, std::vector<uint8_t> & data)
{
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = pattern_byte(sequence, i);
  }
}

inline bool check_pattern(uint64_t sequence, const uint8_t * data, size_t size)
{
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != pattern_byte(sequence, i)) {
      return false;
    }
  }
  return true;
}

inline bool check_pattern(uint64_t sequence, const std::vector<uint8_t> & data)
{
  return check_pattern(sequence, data.data(), data.size());
}

// What a listener received, and the summary line it prints on exit:
//   frames=N intact=N corrupt=N missing=N other_thread=N p50_ms=X p99_ms=X first=N
struct FrameTally
{
  std::vector<double> latencies_ms;
  uint64_t frames = 0;
  uint64_t intact = 0;
  uint64_t other_thread = 0;
  uint64_t first = 0;
  uint64_t last = 0;

  void record(uint64_t sequence, bool is_intact, double latency_ms)
  {
    latencies_ms.push_back(latency_ms);
    if (frames == 0) {
      first = sequence;
    }
    last = sequence;
    ++frames;
    intact += is_intact ? 1 : 0;
  }

  void print_summary() const
  {
    std::vector<double> sorted = latencies_ms;
    std::sort(sorted.begin(), sorted.end());
    auto percentile = [&sorted](double p) {
      return sorted.empty() ? 0.0 : sorted[static_cast<size_t>(p * (sorted.size() - 1))];
    };
    const uint64_t expected = frames == 0 ? 0 : last - first + 1;
    std::printf(
      "frames=%lu intact=%lu corrupt=%lu missing=%lu other_thread=%lu "
      "p50_ms=%.2f p99_ms=%.2f first=%lu\n",
      static_cast<unsigned long>(frames), static_cast<unsigned long>(intact),
      static_cast<unsigned long>(frames - intact),
      static_cast<unsigned long>(expected > frames ? expected - frames : 0),
      static_cast<unsigned long>(other_thread), percentile(0.5), percentile(0.99),
      static_cast<unsigned long>(first));
    std::fflush(stdout);
  }
};

// Bytes of one pixel of the encodings the talkers publish.
inline size_t bytes_per_pixel(const std::string & encoding)
{
  if (encoding == "rgb8" || encoding == "bgr8") {
    return 3;
  }
  if (encoding == "mono16" || encoding == "16UC1") {
    return 2;
  }
  return 1;
}

#endif  // IMAGE_PATTERN_HPP_
