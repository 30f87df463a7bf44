#!/usr/bin/env bash
# Copyright 2026 Kestrova contributors
# Licensed under the Apache License, Version 2.0.
#
# Builds the user package in $1 (written as ROS 2 Humble's examples are: C++14, a type
# adapter, network flow options, a wait set, a component turned into an executable) against
# the rclcpp and rclcpp_components found on CMAKE_PREFIX_PATH / AMENT_PREFIX_PATH, then runs its
# talker and listener: five counts must go from one to the other and be acknowledged.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
build_dir=$work/build
prefixes="${CMAKE_PREFIX_PATH:-}:${AMENT_PREFIX_PATH:-}"
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_PREFIX_PATH="$prefixes" \
  -DPython3_EXECUTABLE=/usr/bin/python3 > "$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; echo "test_humble_user: configure failed"; exit 1; }
if ! cmake --build "$build_dir" -j 2 > "$work/build.log" 2>&1; then
  tail -40 "$work/build.log"
  echo "test_humble_user: the package does not build against the underlay"
  exit 1
fi

export ROS_LOCALHOST_ONLY=1
export ROS_DOMAIN_ID=$((100 + RANDOM % 100))
timeout -s INT 30 "$build_dir/counter_listener" > "$work/listener.log" 2>&1 &
pids+=($!)
listener=$!
talker_status=0
timeout -s INT 30 "$build_dir/counter_talker" > "$work/talker.log" 2>&1 || talker_status=$?
listener_status=0
wait "$listener" || listener_status=$?

failed=0
expect() {  # file, fixed text, what it shows
  if ! grep -qF -- "$2" "$1"; then
    echo "test_humble_user: $3 (no '$2' in $(basename "$1"))"
    failed=1
  fi
}
for count in 1 2 3 4 5; do
  expect "$work/listener.log" "listener heard: $count from a publisher: yes" "count $count lost"
done
expect "$work/listener.log" "listener done" "the guard condition did not end the wait-set loop"
expect "$work/talker.log" "talker acked: yes" "the listener did not acknowledge every count"
expect "$work/talker.log" \
  "talker strict: could not create publisher: Unique network flow endpoints not supported on publishers" \
  "a strict unique-flow request on a publisher did not fail as with rmw_fastrtps"
expect "$work/talker.log" '"transportProtocol": "UDP"' "the talker reported no UDP flow"
if [ "$talker_status" -ne 0 ] || [ "$listener_status" -ne 0 ]; then
  echo "test_humble_user: talker exited $talker_status, listener $listener_status"
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "--- talker"; cat "$work/talker.log"; echo "--- listener"; cat "$work/listener.log"
  exit 1
fi
echo "test_humble_user: the package builds, and its talker and listener talk"
