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

// The CDR code's entry to a message type (its introspection members) and the error texts that
// name the type and field a failure happened in.

#include "rclcpp/detail/cdr.hpp"

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "cdr_wire.hpp"
#include "rosidl_typesupport_introspection_cpp/identifier.hpp"

namespace rclcpp
{
namespace detail
{

namespace cdr
{

void fail(std::string reason)
{
  throw Fault{std::string(), std::move(reason)};
}

std::string type_name(const MessageMembers * members)
{
  return std::string(members->message_namespace_) + "::" + members->message_name_;
}

CdrError to_error(const char * action, const MessageMembers * members, const Fault & fault)
{
  std::string text = std::string("CDR: cannot ") + action + " " + type_name(members);
  if (!fault.path.empty()) {
    text += " field '" + fault.path + "'";
  }
  return CdrError(text + ": " + fault.reason);
}

}  // namespace cdr

const cdr::MessageMembers * message_members(const rosidl_message_type_support_t * type_support)
{
  namespace rti = rosidl_typesupport_introspection_cpp;
  if (type_support == nullptr) {
    throw std::invalid_argument("CDR: null type support handle");
  }
  const char * id = type_support->typesupport_identifier;
  if (
    id != rti::typesupport_identifier &&
    (id == nullptr || std::strcmp(id, rti::typesupport_identifier) != 0)) {
    throw std::invalid_argument(
      std::string("CDR: type support '") + (id ? id : "(null)") + "' is not '" +
      rti::typesupport_identifier + "'");
  }
  if (type_support->data == nullptr) {
    throw std::invalid_argument("CDR: type support handle without message members");
  }
  return static_cast<const cdr::MessageMembers *>(type_support->data);
}

}  // namespace detail
}  // namespace rclcpp
