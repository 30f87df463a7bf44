#!/usr/bin/env bash
# Copyright 2026 Kestrova contributors
#
# Licensed under the Apache License, Version 2.0 (the "License");
# you may not use this file except in compliance with the License.
# You may obtain a copy of the License at
#
#     http://www.apache.org/licenses/LICENSE-2.0
#
# Unless required by applicable law or agreed to in writing, software
# distributed under the License is distributed on an "AS IS" BASIS,
# WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
# See the License for the specific language governing permissions and
# limitations under the License.

# Which ROS 2 the workspace scripts build against ($1: scripts/env.sh), case by case: fake
# prefixes stand for a sourced Humble and for this repository's underlay, and /opt/ros/humble is
# made in a private mount namespace (needs root), so the machine's own /opt is never touched.
set -uo pipefail
env_sh=$1
if [ "$(id -u)" != 0 ]; then
  echo "test_ros_base: needs root for a private mount namespace; skipped"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

manifest() {  # prefix, maintainer e-mail
  mkdir -p "$1/share/rclcpp"
  printf '<package format="3"><name>rclcpp</name><version>16.0.11</version>\n<maintainer email="%s">m</maintainer></package>\n' \
    "$2" >"$1/share/rclcpp/package.xml"
}
humble="$work/humble/install/rclcpp"
ours="$work/other-checkout/build/underlay/install"
manifest "$humble" "ros@example.org"
manifest "$ours" "dev@kestrova.example"
touch "$work/setup.bash"

# One case: name, whether /opt/ros/humble exists, expected "status|ROS_BASE", then the
# environment (VAR=value ...) for the decision.
failures=0
check() {
  local name=$1 with_opt=$2 expected=$3
  shift 3
  local got
  got=$(env -i PATH=/usr/bin:/bin HOME="$work" "$@" unshare --mount bash -c '
    mount --make-rprivate / && mount -t tmpfs none /opt || exit 9
    if [ "$1" = yes ]; then mkdir -p /opt/ros/humble && touch /opt/ros/humble/setup.bash; fi
    source "$2" 2>/dev/null
    echo "0|$ROS_BASE"' check "$with_opt" "$env_sh")
  local status=$?
  [ "$status" = 0 ] || got="$status|"
  # Only the kind is compared for "sourced": its text carries the prefix and version.
  if [ "$got" != "$expected" ]; then
    echo "test_ros_base: $name: expected '$expected', got '$got'"
    failures=$((failures + 1))
  fi
}

check "nothing sourced, no /opt/ros/humble" no "0|underlay"
check "our own underlay sourced (another checkout)" no "0|underlay" AMENT_PREFIX_PATH="$ours"
check "Humble sourced (AMENT_PREFIX_PATH)" no "0|sourced" AMENT_PREFIX_PATH="$ours:$humble"
check "Humble sourced (CMAKE_PREFIX_PATH only)" no "0|sourced" CMAKE_PREFIX_PATH="$humble"
check "Humble from Debian packages" yes "0|/opt/ros/humble/setup.bash"
check "sourced Humble before /opt/ros/humble" yes "0|sourced" AMENT_PREFIX_PATH="$humble"
check "ROS2_SETUP before a sourced Humble" yes "0|$work/setup.bash" \
  ROS2_SETUP="$work/setup.bash" AMENT_PREFIX_PATH="$humble"
check "ROS2_SETUP names no file" no "1|" ROS2_SETUP="$work/missing.bash"
check "ROS_DISTRO=humble with no Humble anywhere" no "1|" ROS_DISTRO=humble
check "ROS_DISTRO=humble finds /opt/ros/humble" yes "0|/opt/ros/humble/setup.bash" \
  ROS_DISTRO=humble
check "KESTROVA_UNDERLAY=1 over everything" yes "0|underlay" KESTROVA_UNDERLAY=1 \
  AMENT_PREFIX_PATH="$humble"

if [ "$failures" != 0 ]; then
  echo "test_ros_base: $failures case(s) failed"
  exit 1
fi
echo "test_ros_base: every case decided as expected"
