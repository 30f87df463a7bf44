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

// A node's parameter store: declaring, setting (atomically or one by one), reading and
// describing parameters, with rclcpp's rules for overrides and read-only values.

#include "rclcpp/detail/node_parameters.hpp"

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "parameter_checks.hpp"
#include "rclcpp/exceptions/exceptions.hpp"

namespace rclcpp
{
namespace detail
{

namespace
{

using Descriptor = rcl_interfaces::msg::ParameterDescriptor;
using Infos = std::map<std::string, NodeParameters::Info>;

// Runs check_parameters over the whole batch before writing anything, so a batch either changes
// none of its entries or all of them. On success, each entry is created if missing, and its
// descriptor name and type are overwritten while the other descriptor fields are kept.
SetResult set_common(const std::vector<rclcpp::Parameter> & parameters, Infos & infos)
{
  SetResult result = check_parameters(infos, parameters);
  if (!result.successful) {
    return result;
  }
  for (const rclcpp::Parameter & parameter : parameters) {
    auto & info = infos[parameter.get_name()];
    info.descriptor.name = parameter.get_name();
    info.descriptor.type = parameter.get_type();
    info.value = parameter.get_parameter_value();
  }
  return result;
}

// Builds the new entry in a separate map and copies it into parameters_out only on success, so a
// failed declaration leaves the store unchanged.
SetResult declare_common(
  const std::string & name, const rclcpp::ParameterValue & default_value,
  const Descriptor & descriptor, Infos & parameters_out,
  const std::map<std::string, rclcpp::ParameterValue> & overrides, bool ignore_override)
{
  Infos staged;
  staged[name].descriptor = descriptor;

  // The override, when there is one and it is not ignored, replaces the default.
  const rclcpp::ParameterValue * initial_value = &default_value;
  auto override_it = overrides.find(name);
  // With ignore_override true, an override for this name is skipped and the default is used.
  if (!ignore_override && override_it != overrides.end()) {
    initial_value = &override_it->second;
  }

  // Without any initial value the parameter is declared without a value.
  if (initial_value->get_type() == rclcpp::PARAMETER_NOT_SET) {
    // Declared without a value: a dynamically typed descriptor records no type, while a static one
    // keeps the type that declare_locked already wrote into it.
    staged[name].descriptor.name = name;
    staged[name].descriptor.type =
      descriptor.dynamic_typing ? static_cast<uint8_t>(rclcpp::PARAMETER_NOT_SET) : descriptor.type;
    parameters_out[name] = staged.at(name);
    return SetResult();
  }

  // The check runs against the staged map, so it sees the caller's descriptor rather than anything
  // in the live store.
  SetResult result = set_common({rclcpp::Parameter(name, *initial_value)}, staged);
  if (!result.successful) {
    return result;
  }
  parameters_out[name] = staged.at(name);
  return result;
}

}  // namespace

NodeParameters::NodeParameters(
  std::map<std::string, rclcpp::ParameterValue> parameter_overrides,
  std::string node_fully_qualified_name)
: overrides_(std::move(parameter_overrides)), node_fqn_(std::move(node_fully_qualified_name))
{
}

// Caller must hold mutex_. For a static parameter given no type, the type comes from the default:
// a default of 5 gives an integer type. If both the type and the default are unset, the call
// throws.
const rclcpp::ParameterValue & NodeParameters::declare_locked(
  const std::string & name, rclcpp::ParameterType type,
  const rclcpp::ParameterValue & default_value, Descriptor descriptor, bool ignore_override)
{
  if (name.empty()) {
    throw rclcpp::exceptions::InvalidParametersException("parameter name must not be empty");
  }
  if (parameters_.find(name) != parameters_.end()) {
    throw rclcpp::exceptions::ParameterAlreadyDeclaredException(
      "parameter '" + name + "' has already been declared");
  }
  if (!descriptor.dynamic_typing) {
    // A statically typed parameter takes the type of its default.
    if (rclcpp::PARAMETER_NOT_SET == type) {
      type = default_value.get_type();
    }
    if (rclcpp::PARAMETER_NOT_SET == type) {
      throw rclcpp::exceptions::InvalidParameterTypeException(
        name, "cannot declare a statically typed parameter with an uninitialized value");
    }
    descriptor.type = static_cast<uint8_t>(type);
  }

  const SetResult result =
    declare_common(name, default_value, descriptor, parameters_, overrides_, ignore_override);
  if (!result.successful) {
    static const std::string type_error_start = "Wrong parameter type";
    // The reason is matched as text, so rewording the type message of the checks changes which
    // exception is thrown here.
    if (result.reason.compare(0, type_error_start.size(), type_error_start) == 0) {
      throw rclcpp::exceptions::InvalidParameterTypeException(name, result.reason);
    }
    throw rclcpp::exceptions::InvalidParameterValueException(
      "parameter '" + name + "' could not be set: " + result.reason);
  }
  // Points into the map. std::map keeps the reference valid until this entry is erased, for
  // example by undeclaring it.
  return parameters_.at(name).value;
}

// The type passed on is unset, so declare_locked takes a static parameter's type from
// default_value.
const rclcpp::ParameterValue & NodeParameters::declare_parameter(
  const std::string & name, const rclcpp::ParameterValue & default_value,
  const Descriptor & parameter_descriptor, bool ignore_override)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return declare_locked(
    name, rclcpp::PARAMETER_NOT_SET, default_value, parameter_descriptor, ignore_override);
}

// Declares a static parameter of a fixed type. The default is unset, so it gets a value only when
// an override exists and is not ignored.
const rclcpp::ParameterValue & NodeParameters::declare_parameter(
  const std::string & name, rclcpp::ParameterType type, const Descriptor & parameter_descriptor,
  bool ignore_override)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (rclcpp::PARAMETER_NOT_SET == type) {
    throw std::invalid_argument{
      "declare_parameter(): the provided parameter type cannot be rclcpp::PARAMETER_NOT_SET"};
  }
  if (parameter_descriptor.dynamic_typing) {
    throw std::invalid_argument{
      "declare_parameter(): cannot declare parameter of specific type and pass descriptor"
      "with `dynamic_typing=true`"};
  }
  return declare_locked(
    name, type, rclcpp::ParameterValue(), parameter_descriptor, ignore_override);
}

// Checks run in a fixed order, so a parameter that is both read-only and static reports read-only.
void NodeParameters::undeclare_parameter(const std::string & name)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = parameters_.find(name);
  if (it == parameters_.end()) {
    throw rclcpp::exceptions::ParameterNotDeclaredException(
      "cannot undeclare parameter '" + name + "' which has not yet been declared");
  }
  if (it->second.descriptor.read_only) {
    throw rclcpp::exceptions::ParameterImmutableException(
      "cannot undeclare parameter '" + name + "' because it is read-only");
  }
  if (!it->second.descriptor.dynamic_typing) {
    throw rclcpp::exceptions::InvalidParameterTypeException(
      name, "cannot undeclare a statically typed parameter");
  }
  parameters_.erase(it);
}

bool NodeParameters::has_parameter(const std::string & name) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return parameters_.find(name) != parameters_.end();
}

rclcpp::Parameter NodeParameters::get_parameter(const std::string & name) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = parameters_.find(name);
  if (it == parameters_.end()) {
    throw rclcpp::exceptions::ParameterNotDeclaredException(name);
  }
  // A dynamically typed parameter with no value is returned with an unset value. Only a static one
  // with no value throws.
  if (
    it->second.value.get_type() != rclcpp::PARAMETER_NOT_SET ||
    it->second.descriptor.dynamic_typing) {
    return rclcpp::Parameter{name, it->second.value};
  }
  throw rclcpp::exceptions::ParameterUninitializedException(name);
}

// Returns false both for an undeclared name and for a declared one without a value, dynamic or
// not, and never throws.
bool NodeParameters::get_parameter(const std::string & name, rclcpp::Parameter & parameter) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = parameters_.find(name);
  if (it != parameters_.end() && it->second.value.get_type() != rclcpp::PARAMETER_NOT_SET) {
    parameter = rclcpp::Parameter{name, it->second.value};
    return true;
  }
  return false;
}

// Calls the throwing get_parameter while already holding mutex_, which the recursive mutex allows.
// The first unknown or uninitialized name throws, and the partial results are lost.
std::vector<rclcpp::Parameter> NodeParameters::get_parameters(
  const std::vector<std::string> & names) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<rclcpp::Parameter> results;
  results.reserve(names.size());
  for (const auto & name : names) {
    results.emplace_back(get_parameter(name));
  }
  return results;
}

bool NodeParameters::get_parameters_by_prefix(
  const std::string & prefix, std::map<std::string, rclcpp::Parameter> & parameters) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // With prefix "a", the entry "a.b" is stored under "b". The entry "a" itself fails the length
  // test. An empty prefix matches every name. The output map is never cleared, and unset values
  // are included.
  const std::string prefix_with_dot = prefix.empty() ? prefix : prefix + ".";
  bool found = false;
  for (const auto & entry : parameters_) {
    if (
      entry.first.compare(0, prefix_with_dot.size(), prefix_with_dot) == 0 &&
      entry.first.size() > prefix_with_dot.size()) {
      parameters[entry.first.substr(prefix_with_dot.size())] =
        rclcpp::Parameter(entry.first, entry.second.value);
      found = true;
    }
  }
  return found;
}

SetResult NodeParameters::set_atomically_locked(const std::vector<rclcpp::Parameter> & parameters)
{
  // An empty or undeclared name throws rather than returning a failed result. A read-only name
  // fails the whole call before anything is written.
  for (const auto & parameter : parameters) {
    const std::string & name = parameter.get_name();
    if (name.empty()) {
      throw rclcpp::exceptions::InvalidParametersException("parameter name must not be empty");
    }
    auto it = parameters_.find(name);
    if (it == parameters_.end()) {
      throw rclcpp::exceptions::ParameterNotDeclaredException(
        "parameter '" + name + "' cannot be set because it was not declared");
    }
    if (it->second.descriptor.read_only) {
      return failed_result("parameter '" + name + "' cannot be set because it is read-only");
    }
  }

  // Setting a parameter to "not set" undeclares it, which only a dynamically typed one allows.
  std::vector<std::string> to_undeclare;
  for (const auto & parameter : parameters) {
    if (rclcpp::PARAMETER_NOT_SET == parameter.get_type()) {
      auto it = parameters_.find(parameter.get_name());
      // A request to clear a parameter that has no value is not queued, so that parameter stays
      // declared.
      if (it != parameters_.end() && rclcpp::PARAMETER_NOT_SET != it->second.value.get_type()) {
        if (!it->second.descriptor.dynamic_typing) {
          return failed_result("cannot undeclare a statically typed parameter");
        }
        to_undeclare.push_back(parameter.get_name());
      }
    }
  }

  // The queued names are erased only after set_common succeeds. Their values are first written as
  // unset and then removed.
  SetResult result = set_common(parameters, parameters_);
  if (!result.successful) {
    return result;
  }
  for (const auto & name : to_undeclare) {
    parameters_.erase(name);
  }
  return result;
}

// Sets one parameter and returns its result. Exceptions from undeclared or empty names reach the
// caller.
SetResult NodeParameters::set_parameter(const rclcpp::Parameter & parameter)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return set_atomically_locked({parameter});
}

// Each parameter is checked and applied on its own, so earlier successes stay when a later one
// fails. An exception from an undeclared name ends the loop with earlier changes kept.
std::vector<SetResult> NodeParameters::set_parameters(
  const std::vector<rclcpp::Parameter> & parameters)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<SetResult> results;
  results.reserve(parameters.size());
  for (const auto & parameter : parameters) {
    results.push_back(set_atomically_locked({parameter}));
  }
  return results;
}

// Failed checks on any parameter leave all of them unchanged.
SetResult NodeParameters::set_parameters_atomically(
  const std::vector<rclcpp::Parameter> & parameters)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return set_atomically_locked(parameters);
}

// Returns a copy of the stored descriptor, so later changes to the store do not reach the caller.
Descriptor NodeParameters::describe_parameter(const std::string & name) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = parameters_.find(name);
  if (it == parameters_.end()) {
    throw rclcpp::exceptions::ParameterNotDeclaredException(name);
  }
  return it->second.descriptor;
}

// Throws on the first undeclared name, discarding the descriptors already gathered.
std::vector<Descriptor> NodeParameters::describe_parameters(
  const std::vector<std::string> & names) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<Descriptor> results;
  results.reserve(names.size());
  for (const auto & name : names) {
    results.push_back(describe_parameter(name));
  }
  return results;
}

std::vector<uint8_t> NodeParameters::get_parameter_types(
  const std::vector<std::string> & names) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<uint8_t> results;
  results.reserve(names.size());
  for (const auto & name : names) {
    auto it = parameters_.find(name);
    if (it == parameters_.end()) {
      throw rclcpp::exceptions::ParameterNotDeclaredException(name);
    }
    // Reports the type of the stored value, not the descriptor's type, so a static parameter
    // declared without a value reports unset.
    results.push_back(it->second.value.get_type());
  }
  return results;
}

const std::map<std::string, rclcpp::ParameterValue> & NodeParameters::get_parameter_overrides()
  const
{
  // Returned without taking mutex_. No method in this file changes overrides_ after construction.
  return overrides_;
}

void NodeParameters::declare_parameters_from_overrides()
{
  // Goes through the overrides in key order. Each name not yet declared becomes a dynamically
  // typed parameter whose default is the override value. Passing true for ignore_override changes
  // nothing here, since the default already is the override. A failing declaration throws and
  // stops the loop, and the earlier ones stay declared.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Descriptor descriptor;
  descriptor.dynamic_typing = true;
  for (const auto & entry : overrides_) {
    if (parameters_.find(entry.first) == parameters_.end()) {
      declare_locked(entry.first, rclcpp::PARAMETER_NOT_SET, entry.second, descriptor, true);
    }
  }
}

}  // namespace detail
}  // namespace rclcpp
