#!/usr/bin/env bash
# The main job: the emulated demo board loads the driver and, with DEL pressed half a second
# into the boot, enters the graphical setup. Output goes to out/: the console, one frame per
# step of the key script, the final screen and the variable store: frame-001.png the boot
# screen with the logo, frame-002.png setup's advanced mode on its Main tab at 1024x768,
# frame-003.png the Advanced tab (two tabs to the right), frame-004.png its "Onboard Devices
# Configuration" sub-form with the title path, frame-005.png back on Advanced after Esc. Then
# the same run with a 1920x1080 display into out/1080p/ (setup's pages scaled to the screen).
# Arguments replace the key script of the first run (e.g. --keys "" boots the demo OS).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
keys="wait:200 shot wait:300 DEL wait:500 shot RIGHT wait:300 RIGHT wait:400 shot DOWN DOWN DOWN DOWN ENTER wait:400 shot ESC wait:400 shot"
mkdir -p "$root/out" "$root/out/1080p"
rm -f "$root/out"/frame-*.png "$root/out/1080p"/frame-*.png
if [ $# -eq 0 ]; then
  set -- --keys "$keys"
fi
"$root/build/emu/am4setup-emu" --nvram "$root/out/nvram.bin" --out "$root/out" "$@"
"$root/build/emu/am4setup-emu" --resolution 1920x1080 --nvram "$root/out/1080p/nvram.bin" --out "$root/out/1080p" \
  --keys "$keys" >"$root/out/1080p/run.txt"
echo "1920x1080 run: out/1080p/ (log in out/1080p/run.txt)"
