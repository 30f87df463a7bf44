#!/usr/bin/env bash
# Copyright 2026 Kestrova contributors
# Licensed under the Apache License, Version 2.0.
#
# Shared memory in a container-sized /dev/shm: a 64 MiB tmpfs in a private mount namespace.
# Four participants cannot all have a segment there; those that do not fit say so once and
# use UDP, and every frame still arrives intact. With the segment size set to 0 nobody warns.
#
# Usage: test_shm_fallback.sh <talker> <listener>
set -euo pipefail
talker=$1
listener=$2

if [ "$(id -u)" != 0 ]; then
  echo "needs root for a private mount namespace"; exit 1
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export ROS_LOCALHOST_ONLY=1 ROS_DOMAIN_ID=$(( $$ % 100 + 100 ))

# Runs three listeners and a talker of 30 1280x720 frames inside a fresh 64 MiB /dev/shm.
run() {  # label, then environment assignments
  local label=$1; shift
  unshare -m bash -c '
    set -e
    mount -t tmpfs -o size=64m tmpfs /dev/shm
    for i in 1 2 3; do
      env "${@:4}" "$2" --ros-args -p topic:=shm_images > "$3/$0.listener$i" 2>&1 &
    done
    sleep 1
    env "${@:4}" "$1" --ros-args -p topic:=shm_images -p count:=30 -p wait_for_subscribers:=3 \
      > "$3/$0.talker" 2>&1 &
    talker_pid=$!
    for _ in $(seq 100); do
      grep -q "sent 30 frames" "$3/$0.talker" && break
      sleep 0.1
    done
    sleep 1
    kill -INT $(jobs -p)
    wait
  ' "$label" "$talker" "$listener" "$dir" "$@"
}

failed=0
check_listeners() {  # label
  for i in 1 2 3; do
    summary=$(tail -1 "$dir/$1.listener$i")
    case "$summary" in
      "frames=30 intact=30 corrupt=0 missing=0"*) ;;
      *) echo "FAIL ($1): listener $i: $summary"; failed=1 ;;
    esac
  done
}

run crowded A=1
check_listeners crowded
warnings=$(cat "$dir"/crowded.* | grep -c "shared memory is off, messages go over UDP" || true)
per_process_max=$(for f in "$dir"/crowded.*; do grep -c "shared memory is off" "$f" || true; done |
  sort -n | tail -1)
echo "crowded /dev/shm: $warnings of 4 participants fell back to UDP"
if [ "$warnings" -lt 1 ] || [ "$per_process_max" -gt 1 ]; then
  echo "FAIL: expected at least one participant to fall back, each saying so once"
  failed=1
fi

run disabled KESTROVA_SHM_SEGMENT_SIZE=0
check_listeners disabled
if grep -q "WARN" "$dir"/disabled.*; then
  echo "FAIL: shared memory turned off on purpose still warned:"
  grep "WARN" "$dir"/disabled.*
  failed=1
fi

[ "$failed" = 0 ] && echo "shared-memory fallback: all frames intact"
exit "$failed"
