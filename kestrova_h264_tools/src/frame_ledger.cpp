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

// The monitor's frame accounting: waiting camera frames by stamp, the window that makes them
// lost, and the remembered lost stamps that let a late decoded image still count as decoded.

#include "frame_ledger.hpp"

#include <algorithm>
#include <utility>

namespace kestrova_h264_tools
{

FrameLedger::FrameLedger(int64_t window_ns, size_t lost_stamps_kept)
: window_ns_(window_ns), lost_stamps_kept_(lost_stamps_kept)
{
}

void FrameLedger::OnCamera(int64_t stamp_ns, int64_t now_ns, SharedFrame frame)
{
  ++counts_.in;
  if (!first_camera_ns_) {
    first_camera_ns_ = now_ns;
  }
  newest_stamp_ns_ = std::max(newest_stamp_ns_, stamp_ns);
  auto [it, inserted] = waiting_.try_emplace(stamp_ns, Entry{frame, now_ns});
  if (!inserted) {
    // A second frame with the same stamp: the two cannot be told apart on the way back, so
    // the earlier one counts as lost and the newer one waits for its decoded image.
    CountLost(stamp_ns);
    it->second = Entry{std::move(frame), now_ns};
  }
  Evict(now_ns);
}

std::optional<SharedFrame> FrameLedger::OnDecoded(int64_t stamp_ns, int64_t now_ns)
{
  const auto found = waiting_.find(stamp_ns);
  if (found == waiting_.end()) {
    const auto late = lost_stamps_.find(stamp_ns);
    if (late != lost_stamps_.end()) {
      // Counted lost when the window ran out, but it did come back: decoded, late.
      --counts_.lost;
      counts_.lost_at_startup -= late->second ? 1 : 0;
      ++counts_.decoded;
      ++counts_.late;
      lost_stamps_.erase(late);
    } else {
      // Its camera frame came before the monitor listened, or was forgotten long ago.
      ++counts_.unmatched;
    }
    return std::nullopt;
  }
  ++counts_.decoded;
  if (!first_decoded_stamp_) {
    first_decoded_stamp_ = stamp_ns;
    if (first_camera_ns_) {
      startup_ns_ = now_ns - *first_camera_ns_;
    }
  }
  SharedFrame original = std::move(found->second.frame);
  waiting_.erase(found);
  return original;
}

void FrameLedger::Evict(int64_t now_ns)
{
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    const bool expired =
      it->first < newest_stamp_ns_ - window_ns_ || now_ns - it->second.arrival_ns > window_ns_;
    if (!expired) {
      ++it;
      continue;
    }
    CountLost(it->first);
    it = waiting_.erase(it);
  }
}

const SharedFrame * FrameLedger::WaitingFrame(int64_t stamp_ns) const
{
  const auto found = waiting_.find(stamp_ns);
  return found != waiting_.end() ? &found->second.frame : nullptr;
}

LedgerCounts FrameLedger::counts() const
{
  LedgerCounts counts = counts_;
  counts.in_flight = waiting_.size();
  return counts;
}

void FrameLedger::CountLost(int64_t stamp_ns)
{
  const bool at_startup = !first_decoded_stamp_ || stamp_ns < *first_decoded_stamp_;
  ++counts_.lost;
  counts_.lost_at_startup += at_startup ? 1 : 0;
  // Remembered for a while, so that a decoded image arriving after the window still counts
  // as decoded rather than lost.
  lost_stamps_[stamp_ns] = at_startup;
  while (lost_stamps_.size() > lost_stamps_kept_) {
    lost_stamps_.erase(lost_stamps_.begin());
  }
}

}  // namespace kestrova_h264_tools
