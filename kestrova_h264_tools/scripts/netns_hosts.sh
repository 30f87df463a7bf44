# shellcheck shell=bash
# Copyright 2026 Kestrova contributors
# Licensed under the Apache License, Version 2.0.
#
# Two hosts on one machine for the link benchmarks, sourced by two_host_benchmark and
# link_benchmark (not run by itself). Two private network namespaces joined by a veth pair
# stand for the hosts: A is 10.78.0.1, B is 10.78.0.2, IPv6 off, multicast routed over the
# pair for DDS discovery; nothing leaves them. Each command started on a host also gets that
# host's own /dev/shm and host name, so the hosts share no memory.
#
# Defines:
#   find_program PACKAGE PROGRAM   path of a program of the sourced workspace
#   hosts_create                   makes the two hosts: sets host_a, host_b, dev_a, dev_b
#   hosts_cleanup                  kills what runs on them and removes them
#   link_of NAMESPACE              the veth end inside that namespace
#   host_shell NAMESPACE NAME SCRIPT   runs bash SCRIPT on a host, in the background
#   hosts_tbf add|change RATE_KBIT LATENCY_MS   token bucket on both ends (see below)
#   now                            seconds since the epoch, with nanoseconds
#   now_ns                         nanoseconds since the epoch

hosts_program=${0##*/}

# Programs from the sourced workspace.
find_program() {  # package, program
  local prefix prefixes
  IFS=: read -r -a prefixes <<< "${AMENT_PREFIX_PATH:-}"
  for prefix in "${prefixes[@]}"; do
    if [ -x "$prefix/lib/$1/$2" ]; then echo "$prefix/lib/$1/$2"; return; fi
  done
  echo "$hosts_program: $1/$2 not found; source the workspace first" >&2
  exit 1
}

hosts_create() {
  if [ "$(id -u)" != 0 ]; then
    echo "$hosts_program: needs root for network namespaces" >&2
    exit 1
  fi
  local tag="kl$$"
  host_a="${tag}a"
  host_b="${tag}b"
  dev_a="${tag}A"
  dev_b="${tag}B"
  ip netns add "$host_a"
  ip netns add "$host_b"
  ip link add "$dev_a" type veth peer name "$dev_b"
  ip link set "$dev_a" netns "$host_a"
  ip link set "$dev_b" netns "$host_b"
  ip -n "$host_a" addr add 10.78.0.1/24 dev "$dev_a"
  ip -n "$host_b" addr add 10.78.0.2/24 dev "$dev_b"
  local ns
  for ns in "$host_a" "$host_b"; do
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 \
      net.ipv6.conf.default.disable_ipv6=1
    ip -n "$ns" link set lo up
  done
  ip -n "$host_a" link set "$dev_a" up
  ip -n "$host_b" link set "$dev_b" up
  ip -n "$host_a" route add 224.0.0.0/4 dev "$dev_a"
  ip -n "$host_b" route add 224.0.0.0/4 dev "$dev_b"
}

hosts_cleanup() {
  local ns
  for ns in "${host_a:-}" "${host_b:-}"; do
    [ -n "$ns" ] || continue
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
  done
}

link_of() { [ "$1" = "$host_a" ] && echo "$dev_a" || echo "$dev_b"; }

# Starts a command on a host, in the background, in a mount and UTS namespace of that host's
# own: its own /dev/shm (so that the hosts share no memory) and host name. All processes of a
# host are started by one shell, so they share that /dev/shm.
host_shell() {  # namespace, name, script
  ip netns exec "$1" unshare -m -u bash -c "
    hostname '$2'
    mount -t tmpfs -o size=256m tmpfs /dev/shm
    $3" &
}

# A token bucket filter as the root qdisc of both ends of the pair: each direction is limited to
# RATE_KBIT with a queue that holds LATENCY_MS of it (packets beyond it are dropped). The burst
# is 10 ms of the rate, at least 16 KiB: enough for the kernel's timer at any rate and small
# against the queue, so the rate holds on time scales of frames. `change` keeps the queue.
hosts_tbf() {  # add|change, rate in kbit/s, latency in ms
  local burst ns
  burst=$(( $2 * 1000 / 8 / 100 ))
  [ "$burst" -ge 16384 ] || burst=16384
  for ns in "$host_a" "$host_b"; do
    tc -n "$ns" qdisc "$1" dev "$(link_of "$ns")" root tbf rate "${2}kbit" burst "$burst" \
      latency "${3}ms"
  done
}

now() { date +%s.%N; }
now_ns() { date +%s%N; }
