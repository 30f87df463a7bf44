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

// What the CDR writer and reader share: the wire size and alignment of each primitive type,
// the field shapes of rosidl C++ messages, and the failure that names the field it happened in.

#ifndef RCLCPP__CDR_WIRE_HPP_
#define RCLCPP__CDR_WIRE_HPP_

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "rclcpp/detail/cdr.hpp"
#include "rosidl_typesupport_introspection_cpp/field_types.hpp"
#include "rosidl_typesupport_introspection_cpp/message_introspection.hpp"

namespace rclcpp
{
namespace detail
{
namespace cdr
{

namespace rti = rosidl_typesupport_introspection_cpp;
using rti::MessageMember;
using rti::MessageMembers;

constexpr bool kHostLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr size_t kHeaderSize = 4;
// Encapsulation identifiers of classic CDR (second byte of the header; the first is 0).
constexpr uint8_t kCdrBigEndian = 0x00;
constexpr uint8_t kCdrLittleEndian = 0x01;

// Bytes of a long double that carry its value: x87 extended precision uses 10 of its 16.
constexpr size_t kLongDoubleValueBytes = (LDBL_MANT_DIG == 64) ? 10 : sizeof(long double);
static_assert(sizeof(long double) <= 16, "long double travels in 16 bytes");

/// Failure while walking a message. The path to the field is built while the exception
/// travels outwards; the public functions turn it into a CdrError.
struct Fault
{
  std::string path;
  std::string reason;

  void prepend(const std::string & step)
  {
    if (!path.empty() && path.front() != '[') {
      path.insert(path.begin(), '.');
    }
    path.insert(0, step);
  }
};

/// Throws a Fault with the reason and an empty path.
[[noreturn]] void fail(std::string reason);

/// "<package>::msg::<Name>", for error texts.
std::string type_name(const MessageMembers * members);

/// "CDR: cannot <action> <type> field '<path>': <reason>".
CdrError to_error(const char * action, const MessageMembers * members, const Fault & fault);

/// How each primitive C++ type travels. "plain" types have the same bytes in memory on a
/// little-endian host as on the wire, so arrays of them are copied in one block.
template <typename T>
struct Wire
{
  static constexpr size_t size = sizeof(T);
  static constexpr size_t align = sizeof(T);
  static constexpr bool plain = true;
};
template <>
struct Wire<bool>
{
  static constexpr size_t size = 1;
  static constexpr size_t align = 1;
  static constexpr bool plain = false;  // validated on input, normalised on output
};
template <>
struct Wire<char16_t>
{
  static constexpr size_t size = 4;  // a wide character is one uint32 on the wire
  static constexpr size_t align = 4;
  static constexpr bool plain = false;
};
template <>
struct Wire<long double>
{
  static constexpr size_t size = 16;
  static constexpr size_t align = 8;
  static constexpr bool plain = false;
};

/// Copies N bytes, reversing their order when asked (a byte swap).
template <size_t N>
void copy_bytes(uint8_t * dst, const uint8_t * src, bool reverse)
{
  if (reverse) {
    for (size_t i = 0; i < N; ++i) {
      dst[i] = src[N - 1 - i];
    }
  } else {
    std::memcpy(dst, src, N);
  }
}

/// Field layout of rosidl C++ messages: a single value T, a fixed array std::array<T, N>
/// (contiguous T), or a sequence std::vector<T> (rosidl_runtime_cpp::BoundedVector<T, N> for
/// bounded ones, which derives from std::vector<T> and adds no data).
enum class Shape { single, fixed_array, sequence };

inline Shape shape_of(const MessageMember & member)
{
  if (!member.is_array_) {
    return Shape::single;
  }
  return (member.array_size_ != 0 && !member.is_upper_bound_) ? Shape::fixed_array :
                                                                Shape::sequence;
}

/// Calls fn with a null pointer of the C++ type of a primitive field type id.
template <typename Fn>
void with_primitive_type(uint8_t type_id, Fn && fn)
{
  switch (type_id) {
    case rti::ROS_TYPE_FLOAT:
      return fn(static_cast<float *>(nullptr));
    case rti::ROS_TYPE_DOUBLE:
      return fn(static_cast<double *>(nullptr));
    case rti::ROS_TYPE_LONG_DOUBLE:
      return fn(static_cast<long double *>(nullptr));
    case rti::ROS_TYPE_CHAR:
      return fn(static_cast<uint8_t *>(nullptr));
    case rti::ROS_TYPE_WCHAR:
      return fn(static_cast<char16_t *>(nullptr));
    case rti::ROS_TYPE_BOOLEAN:
      return fn(static_cast<bool *>(nullptr));
    case rti::ROS_TYPE_OCTET:
      return fn(static_cast<uint8_t *>(nullptr));
    case rti::ROS_TYPE_UINT8:
      return fn(static_cast<uint8_t *>(nullptr));
    case rti::ROS_TYPE_INT8:
      return fn(static_cast<int8_t *>(nullptr));
    case rti::ROS_TYPE_UINT16:
      return fn(static_cast<uint16_t *>(nullptr));
    case rti::ROS_TYPE_INT16:
      return fn(static_cast<int16_t *>(nullptr));
    case rti::ROS_TYPE_UINT32:
      return fn(static_cast<uint32_t *>(nullptr));
    case rti::ROS_TYPE_INT32:
      return fn(static_cast<int32_t *>(nullptr));
    case rti::ROS_TYPE_UINT64:
      return fn(static_cast<uint64_t *>(nullptr));
    case rti::ROS_TYPE_INT64:
      return fn(static_cast<int64_t *>(nullptr));
    default:
      fail("unknown field type id " + std::to_string(type_id));
  }
}

/// Runs fn and, if it fails, adds the field name or element index to the front of the
/// failure's field path. The text is built only on failure: these wrap every field.
template <typename Fn>
void in_field(const char * name, Fn && fn)
{
  try {
    fn();
  } catch (Fault & fault) {
    fault.prepend(name);
    throw;
  }
}

template <typename Fn>
void in_element(size_t index, Fn && fn)
{
  try {
    fn();
  } catch (Fault & fault) {
    fault.prepend("[" + std::to_string(index) + "]");
    throw;
  }
}

}  // namespace cdr
}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__CDR_WIRE_HPP_
