#!/usr/bin/env bash
# The main job: the emulated demo board loads the driver and, with DEL pressed half a second
# into the boot, enters the graphical setup. Output goes to out/: the console, one frame per
# step of the key script, the final screen and the variable store: frame-001.png the boot
# screen with the logo, frame-002.png setup's advanced mode on its Main tab at 1024x768,
# frame-003.png the Advanced tab (two tabs to the right), frame-004.png its "Onboard Devices
# Configuration" sub-form with the title path, frame-005.png back on Advanced after Esc,
# frame-006.png the open option popup of "Boost Limit Override" on OC Tweak, frame-007.png
# the value set to Enabled, frame-008.png the profile name typed, frame-009.png F10's
# "Save & reset" dialog listing both changes; Ok saves and the board resets. Then the same
# run with a 1920x1080 display into out/1080p/ (setup's pages scaled to the screen), and a
# boot on the saved store into out/after-reset/ whose frame-001.png shows OC Tweak with
# "Boost Limit Override" Enabled.
# Arguments replace the key script of the first run (e.g. --keys "" boots the demo OS).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
keys="wait:200 shot wait:300 DEL wait:500 shot RIGHT wait:300 RIGHT wait:400 shot DOWN DOWN DOWN DOWN ENTER wait:400 shot ESC wait:400 shot"
# Then a value is changed and saved: back on OC Tweak, "Boost Limit Override" is set to
# Enabled (its popup shown), the profile name the board asks for before a save is typed in
# Tool > User Profile, F10 lists the changes and Ok saves them and resets.
keys="$keys LEFT wait:400 DOWN DOWN wait:200 ENTER wait:300 shot DOWN wait:200 ENTER wait:400 shot"
keys="$keys RIGHT wait:200 RIGHT wait:200 RIGHT wait:200 RIGHT wait:400 DOWN DOWN ENTER wait:400 DOWN DOWN ENTER"
keys="$keys wait:200 F a s t ENTER wait:400 shot F10 wait:400 shot ENTER"
# After the reset a second boot on the saved store enters setup again and shows OC Tweak
# with the saved value (out/after-reset/).
after_keys="wait:500 DEL wait:500 RIGHT wait:400 DOWN DOWN wait:400 shot"
mkdir -p "$root/out" "$root/out/1080p" "$root/out/after-reset"
rm -f "$root/out"/frame-*.png "$root/out/1080p"/frame-*.png "$root/out/after-reset"/frame-*.png
# Every run starts from the board's own store (the save below writes a new one).
rm -f "$root/out/nvram.bin" "$root/out/1080p/nvram.bin" "$root/out/after-reset/nvram.bin"
if [ $# -eq 0 ]; then
  set -- --keys "$keys"
fi
"$root/build/emu/am4setup-emu" --nvram "$root/out/nvram.bin" --out "$root/out" "$@"
"$root/build/emu/am4setup-emu" --resolution 1920x1080 --nvram "$root/out/1080p/nvram.bin" --out "$root/out/1080p" \
  --keys "$keys" >"$root/out/1080p/run.txt"
echo "1920x1080 run: out/1080p/ (log in out/1080p/run.txt)"
if [ -f "$root/out/nvram.bin" ]; then
  cp "$root/out/nvram.bin" "$root/out/after-reset/nvram.bin"
  "$root/build/emu/am4setup-emu" --nvram "$root/out/after-reset/nvram.bin" --out "$root/out/after-reset" \
    --keys "$after_keys" >"$root/out/after-reset/run.txt"
  echo "after the reset: out/after-reset/ (log in out/after-reset/run.txt)"
fi
