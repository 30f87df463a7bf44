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

// Malloc settings for processes that pass whole images around (see image_memory.hpp).

#include "kestrova_h264/image_memory.hpp"

#include <malloc.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>

extern char ** environ;

namespace kestrova_h264
{
namespace
{

// The largest mmap threshold glibc accepts on 64-bit systems (half its heap's maximum size).
constexpr int kMmapThreshold = 32 * 1024 * 1024;
constexpr int kTrimThreshold = 256 * 1024 * 1024;

bool MallocTunedByEnvironment()
{
  const char * tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.") != nullptr) {
    return true;
  }
  for (char ** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "MALLOC_", 7) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool KeepImageMemory()
{
  if (MallocTunedByEnvironment()) {
    return false;
  }
  // Setting the mmap threshold also ends glibc's own adjustment of both thresholds.
  return mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1 &&
         mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
}

bool DisableTransparentHugePages()
{
  return prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0;
}

}  // namespace kestrova_h264
