#!/usr/bin/env bash
# The main job: the emulated demo board loads the driver and, with DEL pressed half a second
# into the boot, enters setup. Output goes to out/: the console, frames of the boot screen
# (frame-001.png with the logo 200 ms into the boot, frame-002.png after DEL), the final
# screen frame and the variable store. Arguments replace the key script (e.g. --keys ""
# boots the demo OS).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
mkdir -p "$root/out"
if [ $# -eq 0 ]; then
  set -- --keys "wait:200 shot wait:300 DEL shot"
fi
"$root/build/emu/am4setup-emu" --nvram "$root/out/nvram.bin" --out "$root/out" "$@"
