#!/usr/bin/env bash
# Configures and builds into build/ (or build-sanitize/ with --sanitize).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  flags+=(-DAM4_SANITIZE=ON -DAM4_BENCH=OFF)
fi
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$root/$dir" -j "${AM4_JOBS:-$(nproc)}"
