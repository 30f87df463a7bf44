# Common environment of the workspace scripts; sourced, not run.
# Paths: the underlay is built into its own prefix, the product packages on top of it.

KESTROVA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KESTROVA_BUILD="${KESTROVA_BUILD:-$KESTROVA_ROOT/build}"
UNDERLAY_BUILD="$KESTROVA_BUILD/underlay/build"
UNDERLAY_INSTALL="$KESTROVA_BUILD/underlay/install"
OVERLAY_BUILD="$KESTROVA_BUILD/overlay/build"
OVERLAY_INSTALL="$KESTROVA_BUILD/overlay/install"

# ament's CMake helpers import ament_package, catkin_pkg and em: Debian's interpreter has them,
# the pyenv one that may come first on PATH does not.
export PATH="/usr/bin:$PATH"
PYTHON3=/usr/bin/python3

# Nothing started from these scripts talks to other machines unless the caller asks for it.
export ROS_LOCALHOST_ONLY="${ROS_LOCALHOST_ONLY:-1}"

# Parallel jobs: the machines this is built on are small.
KESTROVA_JOBS="${KESTROVA_JOBS:-$(nproc)}"
export MAKEFLAGS="-j$KESTROVA_JOBS"

COLCON_CMAKE_ARGS=(
  -DPython3_EXECUTABLE="$PYTHON3"
  -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"
)

# Sources a colcon setup file; those scripts read unset variables, so relax -u around them.
source_setup() {
  local had_u=0
  case $- in *u*) had_u=1; set +u ;; esac
  # shellcheck disable=SC1090
  source "$1"
  [ "$had_u" = 1 ] && set -u
  return 0
}

# Which ROS 2 the product packages build and run against, decided in this order:
#   1. KESTROVA_UNDERLAY=1: this repository's underlay, whatever else the machine has;
#   2. ROS2_SETUP: the setup.bash of a ROS 2 anywhere (built from source, for example);
#   3. a ROS 2 the shell has already sourced: rclcpp found through AMENT_PREFIX_PATH or
#      CMAKE_PREFIX_PATH (this repository's own underlay, in any checkout, does not count);
#   4. /opt/ros/humble, where ROS 2 Humble's Debian packages install it;
#   5. the underlay, built by the scripts (with ROS_DISTRO=humble set, this is an error instead:
#      the shell asked for a ROS 2 Humble that is not there).
# Sets ROS_BASE to "underlay", "sourced" or the setup file, ROS_BASE_KEY to what identifies
# that ROS 2 (the build compares it with the last build's), and ROS_BASE_TEXT to a line for the
# user. Returns 1 after saying why when no choice can be made.
decide_ros_base() {
  ROS_BASE=underlay
  ROS_BASE_KEY="underlay $UNDERLAY_INSTALL"
  ROS_BASE_TEXT="the underlay of this repository ($UNDERLAY_INSTALL)"
  if [ "${KESTROVA_UNDERLAY:-0}" = 1 ]; then
    ROS_BASE_TEXT="$ROS_BASE_TEXT, as KESTROVA_UNDERLAY=1 asks"
    return 0
  fi
  if [ -n "${ROS2_SETUP:-}" ]; then
    if [ ! -f "$ROS2_SETUP" ]; then
      echo "kestrova: ROS2_SETUP names $ROS2_SETUP, which does not exist" >&2
      return 1
    fi
    ROS_BASE="$ROS2_SETUP"
    ROS_BASE_KEY="$ROS2_SETUP"
    ROS_BASE_TEXT="the ROS 2 of $ROS2_SETUP (ROS2_SETUP)"
    return 0
  fi
  local prefix
  if prefix=$(sourced_rclcpp_prefix); then
    ROS_BASE=sourced
    ROS_BASE_KEY="sourced $prefix"
    ROS_BASE_TEXT="the ROS 2 this shell has sourced (rclcpp $(package_version \
      "$prefix/share/rclcpp/package.xml") in $prefix)"
    return 0
  fi
  if [ -f /opt/ros/humble/setup.bash ]; then
    ROS_BASE=/opt/ros/humble/setup.bash
    ROS_BASE_KEY="$ROS_BASE"
    ROS_BASE_TEXT="ROS 2 Humble in /opt/ros/humble"
    return 0
  fi
  if [ "${ROS_DISTRO:-}" = humble ]; then
    echo "kestrova: ROS_DISTRO=humble, but no ROS 2 Humble is sourced and" \
      "/opt/ros/humble/setup.bash does not exist; source your Humble's setup.bash first, set" \
      "ROS2_SETUP to it, or unset ROS_DISTRO to build this repository's underlay" >&2
    return 1
  fi
  return 0
}

# The first prefix of AMENT_PREFIX_PATH or CMAKE_PREFIX_PATH with an rclcpp that is not this
# repository's underlay (whose package.xml names its maintainers).
sourced_rclcpp_prefix() {
  local prefix manifest
  local IFS=:
  for prefix in ${AMENT_PREFIX_PATH:-} ${CMAKE_PREFIX_PATH:-}; do
    manifest="$prefix/share/rclcpp/package.xml"
    if [ -n "$prefix" ] && [ -f "$manifest" ] && ! grep -q 'kestrova' "$manifest"; then
      echo "$prefix"
      return 0
    fi
  done
  return 1
}

package_version() {  # package.xml
  sed -n 's:.*<version>\(.*\)</version>.*:\1:p' "$1" | head -n 1
}

using_real_ros() {
  [ "$ROS_BASE" != underlay ]
}

source_real_ros() {
  if [ "$ROS_BASE" != sourced ]; then
    source_setup "$ROS_BASE"
  fi
}

source_workspace() {
  if using_real_ros; then
    source_real_ros
  else
    source_setup "$UNDERLAY_INSTALL/setup.bash"
  fi
  if [ -f "$OVERLAY_INSTALL/setup.bash" ]; then
    source_setup "$OVERLAY_INSTALL/setup.bash"
  fi
}

decide_ros_base || exit 1
