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

// CDR decoding of untrusted bytes: a reader that checks every length against what remains
// before anything is allocated, and the walk over a message's fields that fills it.

#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "cdr_wire.hpp"
#include "rclcpp/detail/cdr.hpp"

namespace rclcpp
{
namespace detail
{
namespace cdr
{
namespace
{

// Reads wire bytes at p; swap says the payload's byte order differs from the host's.
template <typename T>
T decode(const uint8_t * p, bool swap)
{
  // A boolean byte other than 0 or 1 is rejected rather than read as true, so a corrupt payload
  // cannot put an out-of-range value into a bool field.
  if constexpr (std::is_same_v<T, bool>) {
    if (*p > 1) {
      fail("boolean byte " + std::to_string(*p) + " is neither 0 nor 1");
    }
    return *p == 1;
  } else if constexpr (std::is_same_v<T, char16_t>) {
    // A wide character travels as a 32-bit code. Codes above 0xFFFF fail because char16_t holds
    // only 16 bits: 0xFFFF passes, while 0x10000 raises a Fault.
    const uint32_t code = decode<uint32_t>(p, swap);
    if (code > 0xFFFF) {
      fail("wide character " + std::to_string(code) + " does not fit in 16 bits");
    }
    return static_cast<char16_t>(code);
  } else if constexpr (std::is_same_v<T, long double>) {
    // A long double takes 16 wire bytes. They are put into host order in a local buffer, and then
    // the first sizeof(long double) bytes are copied into v.
    uint8_t bytes[16];
    copy_bytes<16>(bytes, p, swap);
    long double v;
    std::memcpy(&v, bytes, sizeof(v));
    return v;
  } else {
    // Every other primitive is filled straight from its sizeof(T) wire bytes by copy_bytes, which
    // gets the swap flag.
    T v;
    copy_bytes<sizeof(T)>(reinterpret_cast<uint8_t *>(&v), p, swap);
    return v;
  }
}

// Input. Every read is checked against the bytes that remain.
class Reader
{
public:
  // body starts after the encapsulation header. Positions count from there, which is why error
  // texts add kHeaderSize to report offsets in the whole payload.
  Reader(const uint8_t * body, size_t size, bool swap) : in_(body), size_(size), swap_(swap) {}

  size_t remaining() const { return size_ - position_; }

  // Padding is measured from the body start. At position 5 with alignment 4, (4 - 1) % 4 = 3 bytes
  // are skipped; at position 8, (4 - 0) % 4 = 0. Padding goes through take, so truncated padding
  // fails too.
  void align(size_t alignment) { take((alignment - position_ % alignment) % alignment); }

  const uint8_t * take(size_t count)
  {
    // Comparing against remaining() rather than computing position_ + count keeps a huge count
    // from wrapping past the check.
    if (count > remaining()) {
      fail(
        "payload truncated: " + std::to_string(count) + " bytes needed at offset " +
        std::to_string(position_ + kHeaderSize) + ", " + std::to_string(remaining()) + " left");
    }
    const uint8_t * p = in_ + position_;
    position_ += count;
    return p;
  }

  template <typename T>
  T get()
  {
    // Alignment comes before the read, because CDR aligns each primitive relative to the body
    // start.
    align(Wire<T>::align);
    return decode<T>(take(Wire<T>::size), swap_);
  }

  template <typename T>
  void get_array(T * data, size_t count)
  {
    // An empty array returns before aligning, so it consumes no padding.
    if (count == 0) {
      return;
    }
    align(Wire<T>::align);
    // The division form avoids overflowing count * size. For example, 2^31 elements of 8 bytes
    // with 100 bytes left fail here instead of wrapping to a small product.
    if (count > remaining() / Wire<T>::size) {
      fail(
        "payload truncated: " + std::to_string(count) + " elements of " +
        std::to_string(Wire<T>::size) + " bytes at offset " +
        std::to_string(position_ + kHeaderSize) + ", " + std::to_string(remaining()) +
        " bytes left");
    }
    const uint8_t * p = take(count * Wire<T>::size);
    // Plain element types in host order are copied with one memcpy; anything needing a swap or a
    // check is decoded element by element.
    if constexpr (Wire<T>::plain) {
      if (!swap_) {
        std::memcpy(data, p, count * sizeof(T));
        return;
      }
    }
    for (size_t i = 0; i < count; ++i) {
      data[i] = decode<T>(p + i * Wire<T>::size, swap_);
    }
  }

  // Reads a sequence length and checks that count elements of at least min_element_size
  // bytes each fit in what remains, before the caller allocates for them.
  size_t get_count(const MessageMember & member, size_t min_element_size)
  {
    const size_t count = get<uint32_t>();
    // The bound is checked only for bounded sequences, and it is checked before the space check.
    if (member.is_upper_bound_ && count > member.array_size_) {
      fail(
        "sequence of " + std::to_string(count) + " elements exceeds its bound of " +
        std::to_string(member.array_size_));
    }
    // This check runs before the caller allocates. For example, 1000 strings need at least 5000
    // bytes, so with 200 bytes left the read fails without resizing anything.
    if (count > remaining() / min_element_size) {
      fail(
        "sequence length " + std::to_string(count) + " needs at least " +
        std::to_string(min_element_size) + " bytes per element, " + std::to_string(remaining()) +
        " bytes left");
    }
    return count;
  }

private:
  const uint8_t * in_;
  size_t size_;
  size_t position_ = 0;
  bool swap_;
};

// Smallest number of body bytes one instance of the message can take (alignment ignored).
// Every message has a field and every field takes a byte at least, so this is never 0.
size_t min_wire_size(const MessageMembers * members);

// A string's minimum is its 4-byte length plus the NUL, since length 0 is rejected. A wide string
// has no terminator, so its minimum is the length alone. A nested message uses its cached minimum,
// and a primitive uses its wire size.
size_t min_element_size(const MessageMember & member)
{
  switch (member.type_id_) {
    case rti::ROS_TYPE_STRING:
      return 5;  // length + NUL
    case rti::ROS_TYPE_WSTRING:
      return 4;  // length
    case rti::ROS_TYPE_MESSAGE:
      return min_wire_size(message_members(member.members_));
    default: {
      size_t size = 0;
      with_primitive_type(member.type_id_, [&](auto * tag) {
        size = Wire<std::remove_pointer_t<decltype(tag)>>::size;
      });
      return size;
    }
  }
}

// Sequences count only their 4-byte length, since they may be empty. For example, an int32 field
// followed by a string[3] field gives 4 + 3 * 5 = 19. The result is forced to at least 1 because
// get_count divides by it.
size_t compute_min_wire_size(const MessageMembers * members)
{
  size_t total = 0;
  for (uint32_t i = 0; i < members->member_count_; ++i) {
    const MessageMember & member = members->members_[i];
    switch (shape_of(member)) {
      case Shape::single:
        total += min_element_size(member);
        break;
      case Shape::fixed_array:
        total += member.array_size_ * min_element_size(member);
        break;
      case Shape::sequence:
        total += 4;
        break;
    }
  }
  return total == 0 ? 1 : total;
}

size_t min_wire_size(const MessageMembers * members)
{
  // The cache is keyed by the members pointer and shared across threads. The lock is released
  // while computing because compute_min_wire_size recurses into nested types through this
  // function, and std::mutex is not recursive. When two threads race, emplace keeps the first
  // value, and both values are equal.
  static std::mutex mutex;
  static std::unordered_map<const MessageMembers *, size_t> cache;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(members);
    if (it != cache.end()) {
      return it->second;
    }
  }
  const size_t size = compute_min_wire_size(members);
  std::lock_guard<std::mutex> lock(mutex);
  cache.emplace(members, size);
  return size;
}

// The decoding walk, field by field in declaration order.

void read_message(Reader & r, const MessageMembers * members, uint8_t * message);

template <typename T>
void read_primitive_field(Reader & r, const MessageMember & member, uint8_t * field)
{
  switch (shape_of(member)) {
    case Shape::single:
      *reinterpret_cast<T *>(field) = r.get<T>();
      break;
    case Shape::fixed_array:
      r.get_array(reinterpret_cast<T *>(field), member.array_size_);
      break;
    case Shape::sequence: {
      const size_t count = r.get_count(member, Wire<T>::size);
      // std::vector<bool> has no data() pointer, so its elements are decoded one at a time, with
      // each byte checked.
      if constexpr (std::is_same_v<T, bool>) {
        auto & seq = *reinterpret_cast<std::vector<bool> *>(field);
        seq.resize(count);
        for (size_t i = 0; i < count; ++i) {
          seq[i] = r.get<bool>();
        }
      } else if constexpr (sizeof(T) == 1 && Wire<T>::plain) {
        // Byte sequences (image data) are copied once, without zero-filling first.
        auto & seq = *reinterpret_cast<std::vector<T> *>(field);
        // take checks count against the remaining bytes again before the bytes are assigned.
        const T * bytes = reinterpret_cast<const T *>(r.take(count));
        seq.assign(bytes, bytes + count);
      } else {
        auto & seq = *reinterpret_cast<std::vector<T> *>(field);
        // The resize is done only after get_count has shown that count elements fit in the
        // remaining bytes.
        seq.resize(count);
        r.get_array(seq.data(), count);
      }
      break;
    }
  }
}

void read_string(Reader & r, const MessageMember & member, std::string & s)
{
  // The wire length includes the terminating NUL, so "ab" arrives as 3.
  const size_t length = r.get<uint32_t>();
  if (length == 0) {
    fail("string length 0: a CDR string holds at least its terminating NUL");
  }
  // The bound counts characters without the NUL, and a bound of 0 means unbounded. With a bound of
  // 10, length 11 (10 characters) passes, while length 12 fails.
  if (member.string_upper_bound_ != 0 && length - 1 > member.string_upper_bound_) {
    fail(
      "string of " + std::to_string(length - 1) + " characters exceeds its bound of " +
      std::to_string(member.string_upper_bound_));
  }
  const uint8_t * bytes = r.take(length);
  // The last byte must be the NUL. Any earlier zero bytes are kept inside the string, because
  // assign copies length - 1 bytes.
  if (bytes[length - 1] != 0) {
    fail("string is not terminated by a NUL");
  }
  s.assign(reinterpret_cast<const char *>(bytes), length - 1);
}

void read_string(Reader & r, const MessageMember & member, std::u16string & s)
{
  const size_t length = r.get<uint32_t>();
  // A wide-string length counts characters; no terminator is sent or checked.
  if (member.string_upper_bound_ != 0 && length > member.string_upper_bound_) {
    fail(
      "wide string of " + std::to_string(length) + " characters exceeds its bound of " +
      std::to_string(member.string_upper_bound_));
  }
  // The space check comes before resize, so a huge length fails without allocating.
  if (length > r.remaining() / Wire<char16_t>::size) {
    fail(
      "wide string length " + std::to_string(length) + " exceeds the " +
      std::to_string(r.remaining()) + " bytes left");
  }
  s.resize(length);
  r.get_array(s.data(), length);
}

template <typename S>
void read_string_field(Reader & r, const MessageMember & member, uint8_t * field)
{
  switch (shape_of(member)) {
    case Shape::single:
      read_string(r, member, *reinterpret_cast<S *>(field));
      break;
    case Shape::fixed_array: {
      // A fixed array of strings sits in place as array_size_ consecutive S objects. Each element
      // read is wrapped by in_element with its index.
      S * items = reinterpret_cast<S *>(field);
      for (size_t i = 0; i < member.array_size_; ++i) {
        in_element(i, [&] { read_string(r, member, items[i]); });
      }
      break;
    }
    case Shape::sequence: {
      auto & seq = *reinterpret_cast<std::vector<S> *>(field);
      seq.resize(r.get_count(member, min_element_size(member)));
      for (size_t i = 0; i < seq.size(); ++i) {
        in_element(i, [&] { read_string(r, member, seq[i]); });
      }
      break;
    }
  }
}

void read_message_field(Reader & r, const MessageMember & member, uint8_t * field)
{
  const MessageMembers * sub = message_members(member.members_);
  // Elements of arrays and sequences of messages are located through the type support's
  // get_function rather than by pointer arithmetic.
  const auto element = [&](size_t i) {
    return static_cast<uint8_t *>(member.get_function(field, i));
  };
  switch (shape_of(member)) {
    case Shape::single:
      read_message(r, sub, field);
      break;
    case Shape::fixed_array:
      for (size_t i = 0; i < member.array_size_; ++i) {
        in_element(i, [&] { read_message(r, sub, element(i)); });
      }
      break;
    case Shape::sequence: {
      // The count is checked against the nested type's minimum size before resize_function
      // allocates count messages.
      const size_t count = r.get_count(member, min_wire_size(sub));
      member.resize_function(field, count);
      for (size_t i = 0; i < count; ++i) {
        in_element(i, [&] { read_message(r, sub, element(i)); });
      }
      break;
    }
  }
}

void read_member(Reader & r, const MessageMember & member, uint8_t * field)
{
  switch (member.type_id_) {
    case rti::ROS_TYPE_STRING:
      read_string_field<std::string>(r, member, field);
      break;
    case rti::ROS_TYPE_WSTRING:
      read_string_field<std::u16string>(r, member, field);
      break;
    case rti::ROS_TYPE_MESSAGE:
      read_message_field(r, member, field);
      break;
    default:
      // with_primitive_type maps the type id to a C++ type, passed as a null pointer tag whose
      // pointee type picks the template.
      with_primitive_type(member.type_id_, [&](auto * tag) {
        read_primitive_field<std::remove_pointer_t<decltype(tag)>>(r, member, field);
      });
  }
}

void read_message(Reader & r, const MessageMembers * members, uint8_t * message)
{
  // CDR carries no field tags, so fields must be read in exactly the declaration order, each
  // written at message + offset_.
  for (uint32_t i = 0; i < members->member_count_; ++i) {
    const MessageMember & member = members->members_[i];
    in_field(member.name_, [&] { read_member(r, member, message + member.offset_); });
  }
}

}  // namespace
}  // namespace cdr

void cdr_deserialize(
  const rosidl_message_type_support_t * type_support, const uint8_t * data, size_t size,
  void * message)
{
  const cdr::MessageMembers * members = message_members(type_support);
  if (message == nullptr) {
    throw std::invalid_argument("CDR: null message");
  }
  // A null data pointer is accepted only with size 0, which then fails the header check below.
  if (data == nullptr && size != 0) {
    throw std::invalid_argument("CDR: null payload");
  }
  if (size < cdr::kHeaderSize) {
    throw CdrError(
      "CDR: cannot decode " + cdr::type_name(members) + ": payload of " + std::to_string(size) +
      " bytes has no 4-byte encapsulation header");
  }
  // The first byte must be 0 and the second one of the two plain-CDR identifiers; any other
  // encapsulation is rejected. id holds "xx xx" plus its NUL, which fits in 8 bytes.
  if (data[0] != 0x00 || (data[1] != cdr::kCdrLittleEndian && data[1] != cdr::kCdrBigEndian)) {
    char id[8];
    std::snprintf(id, sizeof(id), "%02x %02x", data[0], data[1]);
    throw CdrError(
      "CDR: cannot decode " + cdr::type_name(members) + ": unsupported encapsulation " + id +
      " (only plain CDR, 00 00 or 00 01)");
  }
  // swap is set when the payload's byte order differs from the host's.
  const bool little_endian = data[1] == cdr::kCdrLittleEndian;
  cdr::Reader reader(
    data + cdr::kHeaderSize, size - cdr::kHeaderSize, little_endian != cdr::kHostLittleEndian);
  // A Fault from anywhere in the walk becomes a CdrError naming the type and the field path. The
  // message may already be partly filled when this throws.
  try {
    cdr::read_message(reader, members, static_cast<uint8_t *>(message));
  } catch (const cdr::Fault & fault) {
    throw cdr::to_error("decode", members, fault);
  }
}

}  // namespace detail
}  // namespace rclcpp
