#!/usr/bin/env bash
# Configures and builds one build tree.
#   tools/build.sh DIR [cmake -D options...]
# BUILD_TARGETS="a b" builds those targets (and what they need) alone.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
export CCACHE_DIR="${CCACHE_DIR:-$top/.cache/ccache}"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
else
  cmake "$dir" "$@" >/dev/null
fi
# JOBS lets several builds share one machine without running it out of memory.
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j"${JOBS:-$(nproc)}" "${targets[@]}"
