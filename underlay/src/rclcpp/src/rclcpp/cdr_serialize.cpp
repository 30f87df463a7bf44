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

// CDR encoding: a writer that lays primitives out little-endian and aligned, and the walk over
// a message's fields that feeds it. With no buffer the same walk only counts, for sizing.

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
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

// Writes v as little-endian wire bytes at p.
template <typename T>
void encode(const T & v, uint8_t * p)
{
  if constexpr (std::is_same_v<T, bool>) {
    // Reads the byte rather than the bool: an uninitialised bool must not become UB here.
    uint8_t byte;
    std::memcpy(&byte, &v, 1);
    *p = byte ? 1 : 0;
  } else if constexpr (std::is_same_v<T, char16_t>) {
    encode<uint32_t>(static_cast<uint32_t>(v), p);
  } else if constexpr (std::is_same_v<T, long double>) {
    uint8_t bytes[16] = {};
    std::memcpy(bytes, &v, kLongDoubleValueBytes);
    copy_bytes<16>(p, bytes, !kHostLittleEndian);
  } else {
    copy_bytes<sizeof(T)>(p, reinterpret_cast<const uint8_t *>(&v), !kHostLittleEndian);
  }
}

// Output. With a null buffer the writer only counts, so sizing and writing share one walk.
class Writer
{
public:
  Writer(uint8_t * body, size_t capacity) : out_(body), capacity_(capacity) {}

  size_t position() const { return position_; }

  void align(size_t alignment)
  {
    const size_t pad = (alignment - position_ % alignment) % alignment;
    if (uint8_t * p = claim(pad)) {
      std::memset(p, 0, pad);
    }
  }

  template <typename T>
  void put(const T & v)
  {
    align(Wire<T>::align);
    if (uint8_t * p = claim(Wire<T>::size)) {
      encode(v, p);
    }
  }

  template <typename T>
  void put_array(const T * data, size_t count)
  {
    if (count == 0) {
      return;
    }
    align(Wire<T>::align);
    uint8_t * p = claim(count * Wire<T>::size);
    if (p == nullptr) {
      return;
    }
    if constexpr (Wire<T>::plain && kHostLittleEndian) {
      std::memcpy(p, data, count * sizeof(T));
    } else {
      for (size_t i = 0; i < count; ++i) {
        encode(data[i], p + i * Wire<T>::size);
      }
    }
  }

  void put_count(size_t count)
  {
    if (count > std::numeric_limits<uint32_t>::max()) {
      fail("length " + std::to_string(count) + " does not fit the 32-bit CDR length");
    }
    put(static_cast<uint32_t>(count));
  }

  void put_bytes(const void * data, size_t count)
  {
    if (uint8_t * p = claim(count)) {
      std::memcpy(p, data, count);
    }
  }

private:
  // Room for count bytes at the current position, or null when only counting.
  uint8_t * claim(size_t count)
  {
    uint8_t * p = nullptr;
    if (out_ != nullptr) {
      if (count > capacity_ - position_) {
        fail("output buffer of " + std::to_string(capacity_ + kHeaderSize) + " bytes is too small");
      }
      p = out_ + position_;
    }
    position_ += count;
    return p;
  }

  uint8_t * out_;
  size_t capacity_;
  size_t position_ = 0;
};

void check_bound(const MessageMember & member, size_t count)
{
  if (member.is_upper_bound_ && count > member.array_size_) {
    fail(
      "sequence of " + std::to_string(count) + " elements exceeds its bound of " +
      std::to_string(member.array_size_));
  }
}

// The encoding walk, field by field in declaration order.

void write_message(Writer & w, const MessageMembers * members, const uint8_t * message);

template <typename T>
void write_primitive_field(Writer & w, const MessageMember & member, const uint8_t * field)
{
  switch (shape_of(member)) {
    case Shape::single:
      w.put(*reinterpret_cast<const T *>(field));
      break;
    case Shape::fixed_array:
      w.put_array(reinterpret_cast<const T *>(field), member.array_size_);
      break;
    case Shape::sequence:
      if constexpr (std::is_same_v<T, bool>) {
        const auto & seq = *reinterpret_cast<const std::vector<bool> *>(field);
        check_bound(member, seq.size());
        w.put_count(seq.size());
        for (const bool b : seq) {
          w.put(b);
        }
      } else {
        const auto & seq = *reinterpret_cast<const std::vector<T> *>(field);
        check_bound(member, seq.size());
        w.put_count(seq.size());
        w.put_array(seq.data(), seq.size());
      }
      break;
  }
}

void write_string(Writer & w, const MessageMember & member, const std::string & s)
{
  if (member.string_upper_bound_ != 0 && s.size() > member.string_upper_bound_) {
    fail(
      "string of " + std::to_string(s.size()) + " characters exceeds its bound of " +
      std::to_string(member.string_upper_bound_));
  }
  w.put_count(s.size() + 1);
  w.put_bytes(s.c_str(), s.size() + 1);  // with its NUL
}

void write_string(Writer & w, const MessageMember & member, const std::u16string & s)
{
  if (member.string_upper_bound_ != 0 && s.size() > member.string_upper_bound_) {
    fail(
      "wide string of " + std::to_string(s.size()) + " characters exceeds its bound of " +
      std::to_string(member.string_upper_bound_));
  }
  w.put_count(s.size());
  w.put_array(s.data(), s.size());
}

template <typename S>
void write_string_field(Writer & w, const MessageMember & member, const uint8_t * field)
{
  switch (shape_of(member)) {
    case Shape::single:
      write_string(w, member, *reinterpret_cast<const S *>(field));
      break;
    case Shape::fixed_array: {
      const S * items = reinterpret_cast<const S *>(field);
      for (size_t i = 0; i < member.array_size_; ++i) {
        in_element(i, [&] { write_string(w, member, items[i]); });
      }
      break;
    }
    case Shape::sequence: {
      const auto & seq = *reinterpret_cast<const std::vector<S> *>(field);
      check_bound(member, seq.size());
      w.put_count(seq.size());
      for (size_t i = 0; i < seq.size(); ++i) {
        in_element(i, [&] { write_string(w, member, seq[i]); });
      }
      break;
    }
  }
}

void write_message_field(Writer & w, const MessageMember & member, const uint8_t * field)
{
  const MessageMembers * sub = message_members(member.members_);
  const auto element = [&](size_t i) {
    return static_cast<const uint8_t *>(member.get_const_function(field, i));
  };
  switch (shape_of(member)) {
    case Shape::single:
      write_message(w, sub, field);
      break;
    case Shape::fixed_array:
      for (size_t i = 0; i < member.array_size_; ++i) {
        in_element(i, [&] { write_message(w, sub, element(i)); });
      }
      break;
    case Shape::sequence: {
      const size_t count = member.size_function(field);
      check_bound(member, count);
      w.put_count(count);
      for (size_t i = 0; i < count; ++i) {
        in_element(i, [&] { write_message(w, sub, element(i)); });
      }
      break;
    }
  }
}

void write_member(Writer & w, const MessageMember & member, const uint8_t * field)
{
  switch (member.type_id_) {
    case rti::ROS_TYPE_STRING:
      write_string_field<std::string>(w, member, field);
      break;
    case rti::ROS_TYPE_WSTRING:
      write_string_field<std::u16string>(w, member, field);
      break;
    case rti::ROS_TYPE_MESSAGE:
      write_message_field(w, member, field);
      break;
    default:
      with_primitive_type(member.type_id_, [&](auto * tag) {
        write_primitive_field<std::remove_pointer_t<decltype(tag)>>(w, member, field);
      });
  }
}

void write_message(Writer & w, const MessageMembers * members, const uint8_t * message)
{
  for (uint32_t i = 0; i < members->member_count_; ++i) {
    const MessageMember & member = members->members_[i];
    in_field(member.name_, [&] { write_member(w, member, message + member.offset_); });
  }
}

// Encodes the body (everything after the header) into w.
void encode_body(Writer & w, const MessageMembers * members, const void * message)
{
  if (message == nullptr) {
    throw std::invalid_argument("CDR: null message");
  }
  try {
    write_message(w, members, static_cast<const uint8_t *>(message));
  } catch (const Fault & fault) {
    throw to_error("encode", members, fault);
  }
}

}  // namespace
}  // namespace cdr

size_t cdr_serialized_size(const rosidl_message_type_support_t * type_support, const void * message)
{
  const cdr::MessageMembers * members = message_members(type_support);
  cdr::Writer counter(nullptr, 0);
  cdr::encode_body(counter, members, message);
  return cdr::kHeaderSize + counter.position();
}

size_t cdr_serialize(
  const rosidl_message_type_support_t * type_support, const void * message, uint8_t * out,
  size_t capacity)
{
  const cdr::MessageMembers * members = message_members(type_support);
  if (out == nullptr && capacity != 0) {
    throw std::invalid_argument("CDR: null output buffer");
  }
  if (capacity < cdr::kHeaderSize) {
    throw CdrError(
      "CDR: cannot encode " + cdr::type_name(members) + ": output buffer of " +
      std::to_string(capacity) + " bytes is too small");
  }
  out[0] = 0x00;
  out[1] = cdr::kCdrLittleEndian;
  out[2] = 0x00;
  out[3] = 0x00;
  cdr::Writer writer(out + cdr::kHeaderSize, capacity - cdr::kHeaderSize);
  cdr::encode_body(writer, members, message);
  return cdr::kHeaderSize + writer.position();
}

std::vector<uint8_t> cdr_serialize(
  const rosidl_message_type_support_t * type_support, const void * message)
{
  std::vector<uint8_t> bytes(cdr_serialized_size(type_support, message));
  cdr_serialize(type_support, message, bytes.data(), bytes.size());
  return bytes;
}

}  // namespace detail
}  // namespace rclcpp
