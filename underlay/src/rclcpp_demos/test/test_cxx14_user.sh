#!/usr/bin/env bash
# Copyright 2026 Kestrova contributors
# Licensed under the Apache License, Version 2.0.
#
# Configures and builds the C++14 user package in $1 against the rclcpp found on
# CMAKE_PREFIX_PATH / AMENT_PREFIX_PATH: rclcpp must carry C++17 to its users, as Humble's does.
set -euo pipefail
source_dir=$1
build_dir=$(mktemp -d)
trap 'rm -rf "$build_dir"' EXIT
prefixes="${CMAKE_PREFIX_PATH:-}:${AMENT_PREFIX_PATH:-}"
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_PREFIX_PATH="$prefixes" \
  -DPython3_EXECUTABLE=/usr/bin/python3 > "$build_dir/configure.log" 2>&1 ||
  { cat "$build_dir/configure.log"; echo "test_cxx14_user: configure failed"; exit 1; }
if ! cmake --build "$build_dir" > "$build_dir/build.log" 2>&1; then
  tail -30 "$build_dir/build.log"
  echo "test_cxx14_user: a C++14 user package does not build against rclcpp"
  exit 1
fi
grep -q -- "-std=gnu++17\|-std=c++17" "$build_dir/CMakeFiles/user_node.dir/flags.make" ||
  { echo "test_cxx14_user: user code was not compiled as C++17"; exit 1; }
echo "test_cxx14_user: a C++14 user package builds against rclcpp as C++17"
