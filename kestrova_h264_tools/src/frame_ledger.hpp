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

// The monitor's frame accounting: where every camera frame went (decoded, lost or still in
// flight), kept apart from ROS so that its rules can be tested with chosen stamps and times.

#ifndef FRAME_LEDGER_HPP_
#define FRAME_LEDGER_HPP_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "frame_stats.hpp"

namespace kestrova_h264_tools
{

/// Counts of the camera frames since the start. Always in = decoded + lost + in_flight.
struct LedgerCounts
{
  uint64_t in = 0;               ///< camera frames received
  uint64_t decoded = 0;          ///< of which came back as a decoded image
  uint64_t late = 0;             ///< of the decoded, those that came back after their window
  uint64_t lost = 0;             ///< of which did not come back within their window
  uint64_t lost_at_startup = 0;  ///< of the lost, those stamped before the first decoded frame
  uint64_t in_flight = 0;        ///< of which still wait within their window
  uint64_t unmatched = 0;        ///< decoded images without a camera frame (not part of `in`)
};

/// Matches decoded images to camera frames by header stamp and accounts for every camera frame.
///
/// A camera frame waits for its decoded image for `window`: it counts as lost once it arrived
/// longer than the window ago, or once a camera frame stamped more than the window later has
/// arrived. Lost stamps are remembered for a while: a decoded image that still comes moves its
/// frame from lost to decoded, counted as late. A decoded image whose stamp matches neither a
/// waiting nor a remembered lost frame (its camera frame came before the monitor listened) is
/// counted apart. Two camera frames with one stamp cannot be told apart on the way back: the
/// earlier counts as lost and the newer waits.
///
/// All times are nanoseconds on one clock; stamps are the camera's header stamps.
class FrameLedger
{
public:
  /// Lost stamps remembered by default in case their decoded image still comes: minutes of
  /// frames at 30 Hz.
  static constexpr size_t kDefaultLostStampsKept = 8192;

  /// A ledger whose frames wait `window_ns` for their decoded image and which remembers the
  /// newest `lost_stamps_kept` lost stamps.
  explicit FrameLedger(int64_t window_ns, size_t lost_stamps_kept = kDefaultLostStampsKept);

  /// A camera frame stamped `stamp_ns` arrived at `now_ns`; `frame` is kept while it waits.
  /// Frames whose window ran out are counted lost first (Evict).
  void OnCamera(int64_t stamp_ns, int64_t now_ns, SharedFrame frame);

  /// A decoded image stamped `stamp_ns` arrived at `now_ns`. Returns the camera frame it is
  /// the round trip of when that frame was still waiting; nullopt when the image was late or
  /// has no camera frame (both counted).
  std::optional<SharedFrame> OnDecoded(int64_t stamp_ns, int64_t now_ns);

  /// Counts the frames whose window has run out at `now_ns` as lost. Frames still within it
  /// stay in flight: at exit, a last call leaves every frame decoded, lost or in flight.
  void Evict(int64_t now_ns);

  /// The camera frame stamped `stamp_ns` while it waits, else null.
  const SharedFrame * WaitingFrame(int64_t stamp_ns) const;

  /// The counts so far.
  LedgerCounts counts() const;

  /// Time from the first camera frame's arrival to the first decoded image that matched a
  /// waiting frame; nullopt before that image.
  std::optional<int64_t> startup_ns() const { return startup_ns_; }

private:
  struct Entry
  {
    SharedFrame frame;
    int64_t arrival_ns;
  };

  void CountLost(int64_t stamp_ns);

  const int64_t window_ns_;
  const size_t lost_stamps_kept_;
  int64_t newest_stamp_ns_ = std::numeric_limits<int64_t>::min() / 2;
  std::optional<int64_t> first_camera_ns_;      // arrival of the first camera frame
  std::optional<int64_t> first_decoded_stamp_;  // stamp of the first matched decoded image
  std::optional<int64_t> startup_ns_;
  LedgerCounts counts_;                  // all but in_flight (the size of waiting_)
  std::map<int64_t, Entry> waiting_;     // by stamp
  std::map<int64_t, bool> lost_stamps_;  // recent lost stamps: lost before the first
                                         // decoded frame
};

}  // namespace kestrova_h264_tools

#endif  // FRAME_LEDGER_HPP_
