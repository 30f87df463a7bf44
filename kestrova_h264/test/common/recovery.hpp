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

// The recovery check that the decoder tests share: after a gap or bad data, frames are fed until
// one comes out right, and from then on every one must.

#ifndef COMMON__RECOVERY_HPP_
#define COMMON__RECOVERY_HPP_

#include <gtest/gtest.h>

#include <functional>

namespace kestrova_h264
{
namespace test
{

/// Tries frames `from` to `to` - 1 in order with `try_frame(index, recovered)`, which tells
/// whether that frame came out right; `recovered` says that an earlier one already did, so this
/// one must (a caller waits longer for it). Returns the index of the first frame that came out
/// right, -1 when none did; a frame after it that does not come out right fails the test,
/// named in the message.
inline int FirstRecoveredFrame(
  int from, int to, const std::function<bool(int index, bool recovered)> & try_frame)
{
  int first_good = -1;
  for (int i = from; i < to; ++i) {
    const bool good = try_frame(i, first_good >= 0);
    if (first_good < 0 && good) {
      first_good = i;
    } else if (first_good >= 0) {
      EXPECT_TRUE(good) << "frame " << i << " after recovery at " << first_good;
    }
  }
  return first_good;
}

}  // namespace test
}  // namespace kestrova_h264

#endif  // COMMON__RECOVERY_HPP_
