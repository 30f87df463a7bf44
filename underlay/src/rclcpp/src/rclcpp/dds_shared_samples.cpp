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

// Rings of samples in /dev/shm, the references to them, and which readers can follow those:
// a large sample crosses to another process with two copies (serialize into the slot,
// deserialize out of it) instead of the six of the middleware's fragments.

#include "dds_shared_samples.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <system_error>

#include "rclcpp/detail/cdr.hpp"
#include "rosidl_typesupport_introspection_cpp/field_types.hpp"

namespace rclcpp
{
namespace detail
{

namespace rtps = eprosima::fastrtps::rtps;

namespace
{

constexpr char kShmDirectory[] = "/dev/shm/";
constexpr char kSegmentPrefix[] = "kestrova-shm-";
constexpr char kSegmentMagic[8] = {'K', 'S', 'T', 'R', 'R', 'I', 'N', 'G'};
constexpr uint32_t kSegmentVersion = 2u;
// The file starts with one page of header; each slot starts with a line of its own header
// (the generation) and is page aligned.
constexpr size_t kHeaderSize = 4096u;
constexpr size_t kSlotHeaderSize = 64u;
constexpr size_t kPage = 4096u;

// Offsets in the file header.
constexpr size_t kMagicAt = 0u;
constexpr size_t kVersionAt = 8u;
constexpr size_t kSlotCountAt = 12u;
constexpr size_t kCapacityAt = 16u;
constexpr size_t kStrideAt = 24u;

// The readers' lines in the file header: a reader that opened the ring takes a free line and
// says there up to which generation it is done with the samples (it takes them in order).
// A line's state word is first claimed, then filled, then marked in use; the reader frees it
// when it closes the ring.
constexpr size_t kReadersAt = 64u;
constexpr size_t kReaderLineSize = 64u;
constexpr size_t kReaderLines = (kHeaderSize - kReadersAt) / kReaderLineSize;
constexpr size_t kLineStateAt = 0u;
constexpr size_t kLineKeyAt = 8u;
constexpr size_t kLineDoneAt = 24u;
constexpr uint64_t kLineFree = 0u;
constexpr uint64_t kLineClaimed = 1u;
constexpr uint64_t kLineInUse = 2u;

// The reference on the wire: CDR header, then magic, slot, generation, size, gid, name.
constexpr uint32_t kReferenceMagic = 0x3152534bu;  // "KSR1"
constexpr size_t kReferenceWireSize = 96u;

size_t round_up(size_t value, size_t step)
{
  return (value + step - 1) / step * step;
}

void put_u32(uint8_t * at, uint32_t value)
{
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void put_u64(uint8_t * at, uint64_t value)
{
  for (int i = 0; i < 8; ++i) {
    at[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

uint32_t get_u32(const uint8_t * at)
{
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | at[i];
  }
  return value;
}

uint64_t get_u64(const uint8_t * at)
{
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | at[i];
  }
  return value;
}

// A slot's generation, shared between processes: lock-free 64-bit atomics are address free.
uint64_t * generation_of(uint8_t * slot)
{
  return reinterpret_cast<uint64_t *>(slot);
}

// Where a reader's line starts in a ring's header, and a 64-bit word of it.
uint8_t * line_at(uint8_t * header, size_t line)
{
  return header + kReadersAt + line * kReaderLineSize;
}

uint64_t * line_word(uint8_t * header, size_t line, size_t at)
{
  return reinterpret_cast<uint64_t *>(line_at(header, line) + at);
}

bool valid_segment_name(const std::string & name)
{
  const size_t prefix = sizeof(kSegmentPrefix) - 1;
  if (name.size() <= prefix || name.size() > kSharedSegmentNameMax) {
    return false;
  }
  if (name.compare(0, prefix, kSegmentPrefix) != 0) {
    return false;
  }
  for (size_t i = prefix; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// Sixteen lowercase hexadecimal digits, most significant first.
std::string hex_digits(uint64_t value)
{
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (int shift = 60; shift >= 0; shift -= 4) {
    text += digits[(value >> shift) & 0xfu];
  }
  return text;
}

std::string random_segment_name()
{
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  return kSegmentPrefix + hex_digits(generator());
}

std::system_error errno_error(const std::string & what)
{
  return std::system_error(errno, std::generic_category(), what);
}

uint64_t fnv1a(const std::string & text)
{
  uint64_t hash = 1469598103934665603ull;
  for (const char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

SharedSampleReferenceType::SharedSampleReferenceType()
{
  setName(kName);
  m_typeSize = kReferenceWireSize;
  m_isGetKeyDefined = false;
  auto_fill_type_object(false);
  auto_fill_type_information(false);
}

bool SharedSampleReferenceType::serialize(void * data, rtps::SerializedPayload_t * payload)
{
  const auto * reference = static_cast<const SharedSampleReference *>(data);
  if (payload->max_size < kReferenceWireSize || reference->segment.size() > kSharedSegmentNameMax) {
    return false;
  }
  uint8_t * out = payload->data;
  std::memset(out, 0, kReferenceWireSize);
  out[1] = 0x01;  // CDR, little endian
  put_u32(out + 4, kReferenceMagic);
  put_u32(out + 8, reference->slot);
  put_u64(out + 12, reference->generation);
  put_u64(out + 20, reference->size);
  std::memcpy(out + 28, reference->writer_gid.data(), reference->writer_gid.size());
  out[44] = static_cast<uint8_t>(reference->segment.size());
  std::memcpy(out + 45, reference->segment.data(), reference->segment.size());
  payload->length = kReferenceWireSize;
  payload->encapsulation = CDR_LE;
  return true;
}

bool SharedSampleReferenceType::deserialize(rtps::SerializedPayload_t * payload, void * data)
{
  auto * reference = static_cast<SharedSampleReference *>(data);
  const uint8_t * in = payload->data;
  if (payload->length < kReferenceWireSize || in[1] != 0x01 || get_u32(in + 4) != kReferenceMagic) {
    return false;
  }
  const size_t name_size = in[44];
  if (name_size > kSharedSegmentNameMax) {
    return false;
  }
  reference->slot = get_u32(in + 8);
  reference->generation = get_u64(in + 12);
  reference->size = get_u64(in + 20);
  std::memcpy(reference->writer_gid.data(), in + 28, reference->writer_gid.size());
  reference->segment.assign(reinterpret_cast<const char *>(in + 45), name_size);
  return true;
}

std::function<uint32_t()> SharedSampleReferenceType::getSerializedSizeProvider(void *)
{
  return []() { return static_cast<uint32_t>(kReferenceWireSize); };
}

void * SharedSampleReferenceType::createData()
{
  return new SharedSampleReference();
}

void SharedSampleReferenceType::deleteData(void * data)
{
  delete static_cast<SharedSampleReference *>(data);
}

bool SharedSampleReferenceType::getKey(void *, rtps::InstanceHandle_t *, bool)
{
  return false;
}

const std::string & shared_memory_domain()
{
  static const std::string domain = []() -> std::string {
    const char * setting = std::getenv("KESTROVA_SHARED_SAMPLES");
    if (setting != nullptr && std::strcmp(setting, "0") == 0) {
      return {};
    }
    std::ifstream boot("/proc/sys/kernel/random/boot_id");
    std::string boot_id;
    struct stat shm
    {
    };
    if (
      !std::getline(boot, boot_id) || boot_id.empty() || ::stat(kShmDirectory, &shm) != 0 ||
      !S_ISDIR(shm.st_mode) || ::access(kShmDirectory, W_OK) != 0) {
      return {};
    }
    // The network namespace too: processes in separate ones stand for separate hosts (as
    // Fast DDS's own shared memory sees them), and their samples should cross the network.
    struct stat net
    {
    };
    if (::stat("/proc/self/ns/net", &net) != 0) {
      return {};
    }
    return hex_digits(fnv1a(
      boot_id + ":" + std::to_string(shm.st_dev) + ":" + std::to_string(shm.st_ino) + ":" +
      std::to_string(net.st_ino) + ":" + std::to_string(::geteuid())));
  }();
  return domain;
}

std::string shared_sample_topic(const std::string & topic_fqn)
{
  return "kestrova/shm/" + shared_memory_domain() + "/rt" + topic_fqn;
}

bool may_carry_large_samples(const rosidl_message_type_support_t * type_support)
{
  namespace field = rosidl_typesupport_introspection_cpp;
  const auto * members = message_members(type_support);
  for (uint32_t i = 0; i < members->member_count_; ++i) {
    const auto & member = members->members_[i];
    const bool unbounded_sequence =
      member.is_array_ && !member.is_upper_bound_ && member.array_size_ == 0;
    const bool primitive = member.type_id_ != field::ROS_TYPE_MESSAGE &&
                           member.type_id_ != field::ROS_TYPE_STRING &&
                           member.type_id_ != field::ROS_TYPE_WSTRING;
    if (unbounded_sequence && primitive) {
      return true;
    }
  }
  return false;
}

SharedSampleRing::SharedSampleRing(uint32_t slot_count)
: slot_count_(slot_count > 0 ? slot_count : 1)
{
}

SharedSampleRing::~SharedSampleRing()
{
  release_segment();
}

void SharedSampleRing::release_segment() noexcept
{
  if (base_ != nullptr) {
    ::munmap(base_, mapped_size_);
    base_ = nullptr;
  }
  if (fd_ >= 0) {
    // Readers that opened the file keep their mapping; new ones find the next file.
    ::unlink((kShmDirectory + segment_).c_str());
    ::close(fd_);
    fd_ = -1;
  }
  segment_.clear();
}

void SharedSampleRing::make_segment(size_t slot_capacity)
{
  static std::once_flag swept;
  std::call_once(swept, &SharedSampleRing::remove_abandoned);

  const size_t stride = round_up(kSlotHeaderSize + slot_capacity, kPage);
  const size_t total = kHeaderSize + stride * slot_count_;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = random_segment_name();
    const std::string path = kShmDirectory + name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      throw errno_error("cannot create " + path);
    }
    // The lock tells others the ring is alive. A process that cleans up abandoned rings may
    // have removed the file before the lock was taken: then take another name.
    struct stat created
    {
    };
    if (::flock(fd, LOCK_SH) != 0 || ::fstat(fd, &created) != 0) {
      const std::system_error error = errno_error("cannot lock " + path);
      ::unlink(path.c_str());
      ::close(fd);
      throw error;
    }
    if (created.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    // The file gets its full size, but only the header's memory is reserved now; each slot's
    // is reserved when the slot is first written (begin_write). Writing into memory that a
    // full /dev/shm cannot back would kill the process, and reserving a whole ring at once
    // (zeroing tens of megabytes) would put that cost on the stream's first frame.
    const int reserved = ::ftruncate(fd, static_cast<off_t>(total)) == 0 ?
                           ::posix_fallocate(fd, 0, static_cast<off_t>(kHeaderSize)) :
                           errno;
    void * mapped = reserved == 0 ?
                      ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) :
                      MAP_FAILED;
    if (mapped == MAP_FAILED) {
      const int error = reserved != 0 ? reserved : errno;
      ::unlink(path.c_str());
      ::close(fd);
      throw std::system_error(
        error, std::generic_category(),
        "cannot reserve " + std::to_string(total) + " bytes in " + path);
    }
    release_segment();
    base_ = static_cast<uint8_t *>(mapped);
    std::memcpy(base_ + kMagicAt, kSegmentMagic, sizeof(kSegmentMagic));
    put_u32(base_ + kVersionAt, kSegmentVersion);
    put_u32(base_ + kSlotCountAt, slot_count_);
    put_u64(base_ + kCapacityAt, stride - kSlotHeaderSize);
    put_u64(base_ + kStrideAt, stride);
    fd_ = fd;
    segment_ = name;
    mapped_size_ = total;
    slot_capacity_ = stride - kSlotHeaderSize;
    slot_stride_ = stride;
    slot_reserved_.assign(slot_count_, 0);
    slot_generation_.assign(slot_count_, 0);
    return;
  }
  throw std::system_error(
    EEXIST, std::generic_category(), "cannot find a free name in " + std::string(kShmDirectory));
}

bool SharedSampleRing::reader_done(const SharedReaderKey & reader, uint64_t * generation) const
{
  for (size_t line = 0; line < kReaderLines; ++line) {
    if (__atomic_load_n(line_word(base_, line, kLineStateAt), __ATOMIC_ACQUIRE) != kLineInUse) {
      continue;
    }
    if (std::memcmp(line_at(base_, line) + kLineKeyAt, reader.data(), 16)) {
      continue;
    }
    *generation = __atomic_load_n(line_word(base_, line, kLineDoneAt), __ATOMIC_ACQUIRE);
    // A line freed and taken by another reader meanwhile does not speak for this one.
    if (__atomic_load_n(line_word(base_, line, kLineStateAt), __ATOMIC_ACQUIRE) != kLineInUse) {
      return false;
    }
    return true;
  }
  return false;
}

size_t SharedSampleRing::next_slot(const std::vector<SharedReaderKey> * followers) const
{
  // The oldest sample's slot (a slot never written before any other), as a ring goes round.
  size_t oldest = 0;
  for (size_t slot = 1; slot < slot_count_; ++slot) {
    if (slot_generation_[slot] < slot_generation_[oldest]) {
      oldest = slot;
    }
  }
  if (followers == nullptr || followers->empty()) {
    return oldest;
  }
  uint64_t done = UINT64_MAX;
  for (const SharedReaderKey & reader : *followers) {
    uint64_t reader_generation = 0;
    if (!reader_done(reader, &reader_generation)) {
      // A reader that has not opened the ring yet may hold any of its samples.
      return oldest;
    }
    done = std::min(done, reader_generation);
  }
  // The lowest slot every reader is done with, so that the ring stays as small as it can.
  for (size_t slot = 0; slot < slot_count_; ++slot) {
    if (slot_generation_[slot] != 0 && slot_generation_[slot] <= done) {
      return slot;
    }
  }
  return oldest;
}

size_t SharedSampleRing::slots_used() const
{
  return static_cast<size_t>(std::count_if(
    slot_generation_.begin(), slot_generation_.end(), [](uint64_t g) { return g != 0; }));
}

uint8_t * SharedSampleRing::begin_write(size_t size, const std::vector<SharedReaderKey> * followers)
{
  if (base_ == nullptr || size > slot_capacity_) {
    // Room for somewhat larger samples of the same stream without another file.
    make_segment(round_up(size + size / 8, kPage));
  }
  const size_t index = next_slot(followers);
  const size_t offset = kHeaderSize + index * slot_stride_;
  // Only the pages this sample needs: the slot's room for larger samples is reserved when
  // one comes.
  const size_t needed = round_up(kSlotHeaderSize + size, kPage);
  if (slot_reserved_[index] < needed) {
    const size_t from = offset + slot_reserved_[index];
    const size_t length = needed - slot_reserved_[index];
    const int reserved =
      ::posix_fallocate(fd_, static_cast<off_t>(from), static_cast<off_t>(length));
    if (reserved != 0) {
      throw std::system_error(
        reserved, std::generic_category(),
        "cannot reserve " + std::to_string(length) + " bytes in " + kShmDirectory + segment_);
    }
    // Map the pages in one call rather than one page fault per 4 KiB while the sample is
    // written (a fifth less time for a fresh slot here). Kernels before 5.14 refuse the
    // advice; the writes then fault the pages in as usual.
    ::madvise(base_ + from, length, MADV_POPULATE_WRITE);
    slot_reserved_[index] = needed;
  }
  ++written_;
  writing_ = index;
  uint8_t * slot = base_ + offset;
  __atomic_store_n(generation_of(slot), 2 * written_ - 1, __ATOMIC_RELAXED);
  // The odd generation is visible before any byte of the new sample.
  __atomic_thread_fence(__ATOMIC_RELEASE);
  return slot + kSlotHeaderSize;
}

SharedSampleReference SharedSampleRing::end_write(size_t size)
{
  const auto slot = static_cast<uint32_t>(writing_);
  __atomic_store_n(
    generation_of(base_ + kHeaderSize + slot * slot_stride_), 2 * written_, __ATOMIC_RELEASE);
  slot_generation_[slot] = 2 * written_;
  SharedSampleReference reference;
  reference.segment = segment_;
  reference.slot = slot;
  reference.generation = 2 * written_;
  reference.size = size;
  return reference;
}

void SharedSampleRing::remove_abandoned()
{
  DIR * directory = ::opendir(kShmDirectory);
  if (directory == nullptr) {
    return;
  }
  const int directory_fd = ::dirfd(directory);
  while (const dirent * entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (!valid_segment_name(name)) {
      continue;
    }
    const int fd =
      ::openat(directory_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      continue;
    }
    // Only a file whose writer is gone can be locked exclusively.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(directory_fd, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::closedir(directory);
}

struct SharedSampleMaps::Mapping
{
  std::string segment;
  const uint8_t * base = nullptr;
  size_t size = 0;
  uint32_t slot_count = 0;
  uint64_t slot_capacity = 0;
  uint64_t slot_stride = 0;
  // The header mapped writable, and the reader's line in it (none: the reader says nothing).
  uint8_t * header = nullptr;
  size_t line = kReaderLines;

  // Takes a free line for `reader`, done with nothing yet.
  void claim_line(const std::string & path, const SharedReaderKey & reader)
  {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      return;
    }
    void * mapped = ::mmap(nullptr, kHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
      return;
    }
    header = static_cast<uint8_t *>(mapped);
    for (size_t candidate = 0; candidate < kReaderLines; ++candidate) {
      uint64_t expected = kLineFree;
      if (__atomic_compare_exchange_n(
            line_word(header, candidate, kLineStateAt), &expected, kLineClaimed, false,
            __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
        std::memcpy(line_at(header, candidate) + kLineKeyAt, reader.data(), 16);
        __atomic_store_n(line_word(header, candidate, kLineDoneAt), 0, __ATOMIC_RELAXED);
        __atomic_store_n(line_word(header, candidate, kLineStateAt), kLineInUse, __ATOMIC_RELEASE);
        line = candidate;
        return;
      }
    }
    // Every line taken (by readers that died without freeing theirs): the writer goes round.
  }

  // Done with every sample up to `generation`.
  void done_with(uint64_t generation)
  {
    if (line < kReaderLines) {
      uint64_t * done = line_word(header, line, kLineDoneAt);
      if (__atomic_load_n(done, __ATOMIC_RELAXED) < generation) {
        __atomic_store_n(done, generation, __ATOMIC_RELEASE);
      }
    }
  }

  ~Mapping()
  {
    if (line < kReaderLines) {
      __atomic_store_n(line_word(header, line, kLineStateAt), kLineFree, __ATOMIC_RELEASE);
    }
    if (header != nullptr) {
      ::munmap(header, kHeaderSize);
    }
    if (base != nullptr) {
      ::munmap(const_cast<uint8_t *>(base), size);
    }
  }
};

SharedSampleMaps::~SharedSampleMaps() = default;

void SharedSampleMaps::set_reader(const SharedReaderKey & reader)
{
  std::lock_guard<std::mutex> lock(mutex_);
  reader_ = reader;
}

std::shared_ptr<SharedSampleMaps::Mapping> SharedSampleMaps::open(
  const std::array<uint8_t, 16> & writer_key, const std::string & segment, std::string & why)
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = mappings_.find(writer_key);
  if (found != mappings_.end() && found->second->segment == segment) {
    return found->second;
  }
  if (!valid_segment_name(segment)) {
    why = "a reference names no ring of this system ('" + segment + "')";
    return nullptr;
  }
  const std::string path = kShmDirectory + segment;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    why = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat file
  {
  };
  void * mapped = MAP_FAILED;
  if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_size >= off_t{kHeaderSize}) {
    mapped = ::mmap(nullptr, static_cast<size_t>(file.st_size), PROT_READ, MAP_SHARED, fd, 0);
  }
  ::close(fd);
  if (mapped == MAP_FAILED) {
    why = "cannot map " + path;
    return nullptr;
  }
  auto mapping = std::make_shared<Mapping>();
  mapping->segment = segment;
  mapping->base = static_cast<const uint8_t *>(mapped);
  mapping->size = static_cast<size_t>(file.st_size);
  mapping->slot_count = get_u32(mapping->base + kSlotCountAt);
  mapping->slot_capacity = get_u64(mapping->base + kCapacityAt);
  mapping->slot_stride = get_u64(mapping->base + kStrideAt);
  // The header is checked before any offset from it is used.
  const bool valid =
    std::memcmp(mapping->base + kMagicAt, kSegmentMagic, sizeof(kSegmentMagic)) == 0 &&
    get_u32(mapping->base + kVersionAt) == kSegmentVersion && mapping->slot_count > 0 &&
    mapping->slot_stride >= kSlotHeaderSize &&
    mapping->slot_capacity <= mapping->slot_stride - kSlotHeaderSize &&
    mapping->slot_stride % kSlotHeaderSize == 0 &&
    mapping->slot_stride <= (mapping->size - kHeaderSize) / mapping->slot_count;
  if (!valid) {
    why = path + " is not a sample ring of this version";
    return nullptr;
  }
  if (reader_ != SharedReaderKey{}) {
    mapping->claim_line(path, reader_);
  }
  mappings_[writer_key] = mapping;
  return mapping;
}

bool SharedSampleMaps::read(
  const std::array<uint8_t, 16> & writer_key, const SharedSampleReference & reference,
  const std::function<void(const uint8_t *, size_t)> & use, std::string & why)
{
  const std::shared_ptr<Mapping> mapping = open(writer_key, reference.segment, why);
  if (!mapping) {
    return false;
  }
  if (reference.slot >= mapping->slot_count || reference.size > mapping->slot_capacity) {
    why = "a reference points outside " + reference.segment;
    return false;
  }
  // Whether it is read or found overwritten, this sample and every earlier one are done with.
  struct Done
  {
    Mapping & mapping;
    uint64_t generation;
    ~Done() { mapping.done_with(generation); }
  } done{*mapping, reference.generation};
  const uint8_t * slot =
    mapping->base + kHeaderSize + static_cast<size_t>(reference.slot) * mapping->slot_stride;
  const auto * generation = reinterpret_cast<const uint64_t *>(slot);
  const char * overwritten = "overwritten in shared memory before it was taken";
  if (__atomic_load_n(generation, __ATOMIC_ACQUIRE) != reference.generation) {
    why = overwritten;
    return false;
  }
  std::string failure;
  try {
    use(slot + kSlotHeaderSize, static_cast<size_t>(reference.size));
  } catch (const std::exception & e) {
    failure = e.what();
  }
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  if (__atomic_load_n(generation, __ATOMIC_RELAXED) != reference.generation) {
    why = overwritten;
    return false;
  }
  if (!failure.empty()) {
    why = failure;
    return false;
  }
  return true;
}

void SharedSampleMaps::forget(const std::array<uint8_t, 16> & writer_key)
{
  std::shared_ptr<Mapping> gone;
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = mappings_.find(writer_key);
  if (found != mappings_.end()) {
    gone = std::move(found->second);
    mappings_.erase(found);
  }
}

void SharedSampleRoute::on_matched(
  bool companion, const std::array<uint8_t, 12> & participant, int change)
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto & counts = companion ? companions_ : readers_;
  const int count = counts[participant] + change;
  if (count > 0) {
    counts[participant] = count;
  } else {
    counts.erase(participant);
  }
}

void SharedSampleRoute::on_follower_matched(const SharedReaderKey & reader, int change)
{
  std::lock_guard<std::mutex> lock(mutex_);
  const int count = followers_[reader] + change;
  if (count > 0) {
    followers_[reader] = count;
  } else {
    followers_.erase(reader);
  }
}

std::vector<SharedReaderKey> SharedSampleRoute::followers() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SharedReaderKey> keys;
  keys.reserve(followers_.size());
  for (const auto & follower : followers_) {
    keys.push_back(follower.first);
  }
  return keys;
}

bool SharedSampleRoute::every_reader_follows() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (readers_.empty()) {
    return false;
  }
  for (const auto & reader : readers_) {
    const auto companion = companions_.find(reader.first);
    if (companion == companions_.end() || companion->second < reader.second) {
      return false;
    }
  }
  return true;
}

}  // namespace detail
}  // namespace rclcpp
