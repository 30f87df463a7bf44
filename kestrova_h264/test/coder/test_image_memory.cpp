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

// KeepImageMemory: the buffers of a burst of frames, freed and allocated again, are still
// resident, and malloc settings from the environment are left alone. DisableTransparentHugePages:
// no huge pages even where they are asked for.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kestrova_h264/image_memory.hpp"

namespace
{

constexpr std::size_t kFrameBytes = 1280 * 720 * 3;
constexpr std::size_t kPage = 4096;
// A queue's worth of frames held at once, as a catch-up or a reader's history holds them.
constexpr int kFrames = 8;

// How many of the buffer's whole pages are resident before anything is written to it.
std::size_t ResidentPages(const std::uint8_t * buffer)
{
  const auto first = (reinterpret_cast<std::uintptr_t>(buffer) + kPage - 1) & ~(kPage - 1);
  const std::size_t pages = (kFrameBytes - kPage) / kPage;
  std::vector<unsigned char> states(pages);
  if (mincore(reinterpret_cast<void *>(first), pages * kPage, states.data()) != 0) {
    return 0;
  }
  std::size_t resident = 0;
  for (unsigned char state : states) {
    resident += state & 1u;
  }
  return resident;
}

// Allocates kFrames frame buffers, writes them and frees them all; returns the share of their
// pages that were resident already when they were allocated.
double ReusedShareOfABurst()
{
  std::vector<std::uint8_t *> buffers;
  std::size_t resident = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    auto * buffer = static_cast<std::uint8_t *>(std::malloc(kFrameBytes));
    resident += ResidentPages(buffer);
    std::memset(buffer, 0x5a, kFrameBytes);
    buffers.push_back(buffer);
  }
  volatile std::uint8_t last = buffers.back()[kFrameBytes - 1];
  (void)last;
  for (auto * buffer : buffers) {
    std::free(buffer);
  }
  return static_cast<double>(resident) / (kFrames * ((kFrameBytes - kPage) / kPage));
}

struct EnvCase
{
  const char * name;
  const char * value;
  bool kept;  // KeepImageMemory sets malloc up itself
};

// Runs first: the environment decides before anything is set.
TEST(KeepImageMemory, EnvironmentThatTunesMallocIsLeftAlone)
{
  const EnvCase cases[] = {
    {"GLIBC_TUNABLES", "glibc.malloc.trim_threshold=0", false},
    {"GLIBC_TUNABLES", "glibc.cpu.hwcaps=-AVX2", true},
    {"MALLOC_ARENA_MAX", "2", false},
    {"MALLOC_TOP_PAD_", "0", false},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    setenv(c.name, c.value, 1);
    EXPECT_EQ(c.kept, kestrova_h264::KeepImageMemory());
    unsetenv(c.name);
  }
}

// Without the setting glibc unmaps or trims every buffer of a burst of frames, and the next
// burst's buffers are faulted in again page by page (share 0.00 here).
TEST(KeepImageMemory, TheNextBurstOfFramesReusesTheMemoryOfTheLast)
{
  ASSERT_TRUE(kestrova_h264::KeepImageMemory());
  ReusedShareOfABurst();
  for (int burst = 2; burst <= 3; ++burst) {
    SCOPED_TRACE("burst " + std::to_string(burst));
    EXPECT_GT(ReusedShareOfABurst(), 0.9);
  }
}

// Kilobytes of huge pages in the mapping that starts at `start`, from /proc/self/smaps; -1 when
// the mapping is not listed.
long HugePagesKb(const void * start)
{
  char prefix[32];
  std::snprintf(prefix, sizeof(prefix), "%lx-", reinterpret_cast<unsigned long>(start));
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    if (line.find('-') != std::string::npos && line.find(':') > line.find(' ')) {
      inside = line.rfind(prefix, 0) == 0;
    } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
      return std::stol(line.substr(14));
    }
  }
  return -1;
}

// A region that asks for huge pages, as x264's frame buffers do, gets none once the setting is
// made, and the process's status says so.
TEST(DisableTransparentHugePages, ARegionThatAsksForHugePagesGetsNone)
{
  std::ifstream policy("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(policy, modes);
  if (modes.empty() || modes.find("[never]") != std::string::npos) {
    GTEST_SKIP() << "this kernel gives no transparent huge pages anyway";
  }
  ASSERT_TRUE(kestrova_h264::DisableTransparentHugePages());

  constexpr std::size_t kHuge = 2 * 1024 * 1024;
  void * mapped =
    mmap(nullptr, 3 * kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, mapped);
  // The whole aligned 2 MiB block inside the mapping, as its own mapping once advised.
  auto * block = reinterpret_cast<std::uint8_t *>(
    (reinterpret_cast<std::uintptr_t>(mapped) + kHuge - 1) & ~(kHuge - 1));
  ASSERT_EQ(0, madvise(block, kHuge, MADV_HUGEPAGE));
  std::memset(block, 1, kHuge);
  EXPECT_EQ(0, HugePagesKb(block));
  munmap(mapped, 3 * kHuge);

  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("THP_enabled:", 0) == 0) {
      EXPECT_EQ("THP_enabled:\t0", line);
    }
  }
}

}  // namespace
