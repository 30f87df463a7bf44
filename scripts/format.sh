#!/usr/bin/env bash
# Checks (default) or rewrites (`fix`) the layout of every C++ file of the repository against
# .clang-format (ROS 2 style, 100 columns). `check` lists each file that differs, with the
# first lines of its difference, and exits 1 when there is one.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/env.sh"
"$here/setup.sh" "$here/apt-packages-format.txt" > /dev/null
cd "$KESTROVA_ROOT"

mode="${1:-check}"
mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp')
case $mode in
  fix)
    clang-format-14 -i --style=file "${files[@]}"
    echo "format: ${#files[@]} files formatted"
    ;;
  check)
    differing=0
    for file in "${files[@]}"; do
      if ! clang-format-14 --style=file "$file" | diff -q "$file" - > /dev/null; then
        differing=$((differing + 1))
        echo "format: $file differs from .clang-format:"
        clang-format-14 --style=file "$file" | diff -u "$file" - | sed -n '3,12p' || true
      fi
    done
    echo "format: $differing of ${#files[@]} files differ"
    [ "$differing" = 0 ]
    ;;
  *)
    echo "usage: scripts/format.sh [check|fix]" >&2
    exit 2
    ;;
esac
