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

// The top level of argument parsing: ROS sections ("--ros-args ... --") and the flags in them,
// each handed to the parser of its rule (remap_rules, parameter_overrides, params_file,
// log_levels). Errors carry rcl's texts behind the caller's prefix.

#include "rclcpp/detail/arguments.hpp"

#include <rcutils/logging_macros.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log_levels.hpp"
#include "parameter_overrides.hpp"
#include "params_file.hpp"
#include "rclcpp/exceptions/exceptions.hpp"
#include "remap_rules.hpp"

namespace rclcpp
{
namespace detail
{

namespace
{

// "--enable-<suffix>" / "--disable-<suffix>"
bool parse_disabling_flag(const std::string & arg, const char * suffix, bool & disabled)
{
  if (arg == std::string("--enable-") + suffix) {
    disabled = false;
    return true;
  }
  if (arg == std::string("--disable-") + suffix) {
    disabled = true;
    return true;
  }
  return false;
}

// rcl's text for a flag that ends the arguments without its value.
std::string trailing_flag(const std::string & flag, const char * missing)
{
  return "Couldn't parse trailing " + flag + " flag. " + missing;
}

}  // namespace

// Walks the arguments once, filling an Arguments object (whose friend it is).
class ArgumentsParser
{
public:
  static Arguments parse(const std::vector<std::string> & args, const std::string & prefix)
  {
    ArgumentsParser parser(args, prefix);
    while (parser.next_ < args.size()) {
      parser.take(args[parser.next_++]);
    }
    return std::move(parser.out_);
  }

private:
  ArgumentsParser(const std::vector<std::string> & args, const std::string & prefix)
  : args_(args), prefix_(prefix)
  {
  }

  [[noreturn]] void fail(const std::string & message) const
  {
    throw rclcpp::exceptions::RCLInvalidROSArgsError(
      rclcpp::exceptions::RCL_RET_INVALID_ROS_ARGS_CODE, message, prefix_);
  }

  void take(const std::string & arg)
  {
    if (!in_ros_section_) {
      take_outside_ros_section(arg);
    } else if (arg == "--") {
      in_ros_section_ = false;
    } else if (arg != "--ros-args") {
      take_ros_argument(arg);
    }
  }

  void take_outside_ros_section(const std::string & arg)
  {
    if (arg == "--ros-args") {
      in_ros_section_ = true;
      return;
    }
    // A bare remap rule outside a ROS section is still taken, with a warning.
    RemapRule rule;
    std::string ignored;
    if (parse_remap_rule(arg, rule, ignored)) {
      RCUTILS_LOG_WARN_NAMED(
        "rcl",
        "Found remap rule '%s'. This syntax is deprecated. Use '--ros-args "
        "--remap %s' instead.",
        arg.c_str(), arg.c_str());
      out_.remap_rules_.push_back(rule);
      return;
    }
    out_.non_ros_arguments_.push_back(arg);
  }

  // One flag inside a ROS section; a flag with a value takes the next argument as well.
  void take_ros_argument(const std::string & arg)
  {
    if (arg == "-p" || arg == "--param") {
      take_parameter_rule(arg);
    } else if (arg == "-r" || arg == "--remap") {
      take_remap_rule(arg);
    } else if (arg == "--params-file") {
      take_params_file(arg);
    } else if (arg == "--log-level") {
      take_log_level(arg);
    } else if (arg == "--log-config-file") {
      out_.log_config_file_ = value_of(trailing_flag(arg, "No file path provided."));
    } else if (arg == "-e" || arg == "--enclave") {
      out_.enclave_ = value_of(trailing_flag(arg, "No enclave path provided."));
    } else if (!take_logging_switch(arg)) {
      out_.unknown_ros_arguments_.push_back(arg);
    }
  }

  // The argument after a flag, or a failure with the given text when there is none.
  const std::string & value_of(const std::string & missing_message)
  {
    if (next_ >= args_.size()) {
      fail(missing_message);
    }
    return args_[next_++];
  }

  void take_parameter_rule(const std::string & flag)
  {
    const std::string & value = value_of(trailing_flag(flag, "No parameter override rule found."));
    std::string error;
    if (!parse_param_rule(value, out_.parameter_entries_, error)) {
      fail("Couldn't parse parameter override rule: '" + flag + " " + value + "'. Error: " + error);
    }
  }

  void take_remap_rule(const std::string & flag)
  {
    const std::string & value = value_of(trailing_flag(flag, "No remap rule found."));
    RemapRule rule;
    std::string error;
    if (!parse_remap_rule(value, rule, error)) {
      fail("Couldn't parse remap rule: '" + flag + " " + value + "'. Error: " + error);
    }
    out_.remap_rules_.push_back(rule);
  }

  void take_params_file(const std::string & flag)
  {
    const std::string & value = value_of(trailing_flag(flag, "No file path provided."));
    std::string error;
    if (!parse_params_file(value, out_.parameter_entries_, error)) {
      fail("Couldn't parse params file: '" + flag + " " + value + "'. Error: " + error);
    }
    out_.parameter_files_.push_back(value);
  }

  void take_log_level(const std::string & flag)
  {
    const std::string & value =
      value_of("Couldn't parse trailing log level flag: '" + flag + "'. No log level provided.");
    std::string error;
    if (!parse_log_level(value, out_.default_log_level_, out_.logger_log_levels_, error)) {
      fail("Couldn't parse log level: '" + flag + " " + value + "'. Error: " + error);
    }
  }

  // "--enable-..." / "--disable-..." for the three log outputs.
  bool take_logging_switch(const std::string & arg)
  {
    return parse_disabling_flag(arg, "stdout-logs", out_.log_stdout_disabled_) ||
           parse_disabling_flag(arg, "rosout-logs", out_.log_rosout_disabled_) ||
           parse_disabling_flag(arg, "external-lib-logs", out_.log_ext_lib_disabled_);
  }

  const std::vector<std::string> & args_;
  const std::string & prefix_;
  size_t next_ = 0;  // index of the next argument to take
  bool in_ros_section_ = false;
  Arguments out_;
};

Arguments Arguments::parse(const std::vector<std::string> & args, const std::string & error_prefix)
{
  return ArgumentsParser::parse(args, error_prefix);
}

Arguments Arguments::parse(int argc, char const * const * argv, const std::string & error_prefix)
{
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    args.emplace_back(argv[i] ? argv[i] : "");
  }
  return parse(args, error_prefix);
}

const std::vector<RemapRule> & Arguments::remap_rules() const
{
  return remap_rules_;
}
std::optional<int> Arguments::default_log_level() const
{
  return default_log_level_;
}
const std::vector<std::pair<std::string, int>> & Arguments::logger_log_levels() const
{
  return logger_log_levels_;
}
const std::vector<std::string> & Arguments::parameter_files() const
{
  return parameter_files_;
}
const std::vector<ParameterNodeEntry> & Arguments::parameter_entries() const
{
  return parameter_entries_;
}
const std::vector<std::string> & Arguments::non_ros_arguments() const
{
  return non_ros_arguments_;
}
const std::vector<std::string> & Arguments::unknown_ros_arguments() const
{
  return unknown_ros_arguments_;
}
const std::optional<std::string> & Arguments::enclave() const
{
  return enclave_;
}
const std::optional<std::string> & Arguments::log_config_file() const
{
  return log_config_file_;
}
bool Arguments::log_stdout_disabled() const
{
  return log_stdout_disabled_;
}
bool Arguments::log_rosout_disabled() const
{
  return log_rosout_disabled_;
}
bool Arguments::log_ext_lib_disabled() const
{
  return log_ext_lib_disabled_;
}

void Arguments::throw_if_unknown_ros_arguments() const
{
  if (!unknown_ros_arguments_.empty()) {
    std::vector<std::string> unknown = unknown_ros_arguments_;
    throw rclcpp::exceptions::UnknownROSArgsError(std::move(unknown));
  }
}

}  // namespace detail

std::vector<std::string> remove_ros_arguments(int argc, char const * const * argv)
{
  return detail::Arguments::parse(argc, argv, "failed to parse arguments").non_ros_arguments();
}

}  // namespace rclcpp
