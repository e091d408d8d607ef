#!/usr/bin/env bash
# The main job: the emulated demo board loads the driver. Output goes to out/
# (the variable store and, as the system grows, the screen frames).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
mkdir -p "$root/out"
"$root/build/emu/am4setup-emu" --nvram "$root/out/nvram.bin" --out "$root/out" "$@"
