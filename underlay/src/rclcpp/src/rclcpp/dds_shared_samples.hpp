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

// Large samples between the processes of one machine without the middleware's copies: a
// writer serializes into a slot of its ring in /dev/shm and sends only a small reference on a
// companion topic; readers deserialize straight from the slot.

#ifndef RCLCPP__DDS_SHARED_SAMPLES_HPP_
#define RCLCPP__DDS_SHARED_SAMPLES_HPP_

#include <fastdds/dds/topic/TopicDataType.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rosidl_runtime_c/message_type_support_struct.h"

namespace rclcpp
{
namespace detail
{

/// Samples at least this large travel through shared memory when every reader can follow.
/// Raw images (640x480 rgb8 and up) and point clouds are above it; compressed frames, even an
/// H.264 keyframe, usually below, so that such a stream keeps to the middleware, and the
/// copies saved on a sample below it would be few.
constexpr size_t kSharedSampleMinSize = 512u * 1024u;

/// Where one sample lies: the ring's file in /dev/shm, the slot, and the generation the slot
/// had when the sample was complete. Travels on the companion topic.
struct SharedSampleReference
{
  std::string segment;
  uint32_t slot = 0;
  uint64_t generation = 0;
  uint64_t size = 0;
  /// The ROS gid of the writer of the topic (its DDS GUID), for the message info.
  std::array<uint8_t, 16> writer_gid{};
};

/// A reader of references as a ring knows it: the GUID of its DDS reader on the companion topic.
using SharedReaderKey = std::array<uint8_t, 16>;

/// Longest segment name a reference carries.
constexpr size_t kSharedSegmentNameMax = 47u;

/// The DDS type of references: a fixed little-endian layout after the CDR header.
class SharedSampleReferenceType : public eprosima::fastdds::dds::TopicDataType
{
public:
  /// The DDS type name of references.
  static constexpr char kName[] = "kestrova::dds_::SharedSampleReference_";

  SharedSampleReferenceType();

  bool serialize(void * data, eprosima::fastrtps::rtps::SerializedPayload_t * payload) override;
  bool deserialize(eprosima::fastrtps::rtps::SerializedPayload_t * payload, void * data) override;
  std::function<uint32_t()> getSerializedSizeProvider(void * data) override;
  void * createData() override;
  void deleteData(void * data) override;
  bool getKey(void *, eprosima::fastrtps::rtps::InstanceHandle_t *, bool) override;
};

/// Names the memory this process shares with others: the machine's boot, the /dev/shm file
/// system it sees, its network namespace and its user. Processes that print the same name can open each other's
/// rings; the name is part of the companion topic, so only they match. Empty when shared
/// samples are off (KESTROVA_SHARED_SAMPLES=0) or /dev/shm cannot be used.
const std::string & shared_memory_domain();

/// The companion DDS topic of a ROS topic in this process's shared-memory domain. It lacks
/// the "rt" prefix, so ROS 2 graph queries do not list it.
std::string shared_sample_topic(const std::string & topic_fqn);

/// Whether messages of the type can be large: a top-level field is an unbounded sequence of
/// a primitive type (images, point clouds, compressed data). Only such topics get companions.
bool may_carry_large_samples(const rosidl_message_type_support_t * type_support);

/// A writer's ring of slots in one file of /dev/shm. A slot holds one serialized sample; its
/// generation is odd while it is written, so a reader that finds another generation after
/// reading knows the sample was overwritten and drops it. The writer never waits for readers.
///
/// Readers that opened the ring say in its header up to which generation they are done with
/// its samples. While every reader that can get the next sample has said so, the writer puts
/// it in a slot they are all done with, so a ring whose readers keep up uses one or two slots
/// and touches no fresh memory; otherwise it goes round all slots, overwriting the oldest.
class SharedSampleRing
{
public:
  explicit SharedSampleRing(uint32_t slot_count);
  ~SharedSampleRing();
  SharedSampleRing(const SharedSampleRing &) = delete;
  SharedSampleRing & operator=(const SharedSampleRing &) = delete;

  /// The slot for the next sample, marked as being written, with room for `size` bytes.
  /// `followers` are the readers of references that will get it (null when not known: the
  /// oldest slot is taken). Makes a larger file first when the sample does not fit, and
  /// reserves a slot's memory on its first write. Throws std::system_error when it cannot
  /// (a full /dev/shm).
  uint8_t * begin_write(size_t size, const std::vector<SharedReaderKey> * followers = nullptr);
  /// Marks the slot written with `size` bytes and returns where it lies.
  SharedSampleReference end_write(size_t size);

  /// The file's name in /dev/shm, empty before the first write.
  const std::string & segment() const { return segment_; }

  /// Removes the files of rings whose writers died without removing them (a writer holds a
  /// lock on its file while it lives).
  static void remove_abandoned();

  /// How many slots of the current file have been written at least once.
  size_t slots_used() const;

private:
  void make_segment(size_t slot_capacity);
  void release_segment() noexcept;
  size_t next_slot(const std::vector<SharedReaderKey> * followers) const;
  bool reader_done(const SharedReaderKey & reader, uint64_t * generation) const;

  uint32_t slot_count_;
  std::string segment_;
  int fd_ = -1;
  uint8_t * base_ = nullptr;
  size_t mapped_size_ = 0;
  size_t slot_capacity_ = 0;
  size_t slot_stride_ = 0;
  uint64_t written_ = 0;
  // Bytes of each slot of the current file whose memory has been reserved, from its start
  // (slot header included): what the largest sample written there so far needed.
  std::vector<size_t> slot_reserved_;
  // The generation of each slot's complete sample, 0 for a slot never written; and the slot
  // between begin_write and end_write.
  std::vector<uint64_t> slot_generation_;
  size_t writing_ = 0;
};

/// The rings a reader has opened, one per writer (keyed by the companion writer's GUID).
class SharedSampleMaps
{
public:
  SharedSampleMaps() = default;
  ~SharedSampleMaps();
  SharedSampleMaps(const SharedSampleMaps &) = delete;
  SharedSampleMaps & operator=(const SharedSampleMaps &) = delete;

  /// The reader these maps read for: it then says in each ring it opens which samples it is
  /// done with, so that their writers can write into the same slots again. Without it (the
  /// default) it says nothing, and writers go round their rings.
  void set_reader(const SharedReaderKey & reader);

  /// Calls `use` with the referenced sample's bytes, in place, and checks afterwards that the
  /// slot was not overwritten meanwhile. `use` may throw on bytes torn by a writer: the
  /// sample is then reported overwritten. Returns false with the reason when the sample
  /// could not be read whole.
  bool read(
    const std::array<uint8_t, 16> & writer_key, const SharedSampleReference & reference,
    const std::function<void(const uint8_t *, size_t)> & use, std::string & why);

  /// Closes the ring of a writer that went.
  void forget(const std::array<uint8_t, 16> & writer_key);

private:
  struct Mapping;
  std::shared_ptr<Mapping> open(
    const std::array<uint8_t, 16> & writer_key, const std::string & segment, std::string & why);

  std::mutex mutex_;
  std::map<std::array<uint8_t, 16>, std::shared_ptr<Mapping>> mappings_;
  SharedReaderKey reader_{};
};

/// Which readers matched a writer and its companion; a writer sends references only when every
/// reader of the topic also reads the companion (each participant has as many companion
/// readers as readers).
class SharedSampleRoute
{
public:
  /// A reader matched (`change` > 0) or went (`change` < 0); `companion` tells which writer.
  void on_matched(bool companion, const std::array<uint8_t, 12> & participant, int change);
  /// True when some reader matched and every one can follow references.
  bool every_reader_follows() const;
  /// A reader of references matched the companion writer (`change` > 0) or went.
  void on_follower_matched(const SharedReaderKey & reader, int change);
  /// The readers of references matched now.
  std::vector<SharedReaderKey> followers() const;

private:
  mutable std::mutex mutex_;
  std::map<std::array<uint8_t, 12>, int> readers_;
  std::map<std::array<uint8_t, 12>, int> companions_;
  std::map<SharedReaderKey, int> followers_;
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DDS_SHARED_SAMPLES_HPP_
