#!/usr/bin/env bash
# Boots the smoke loader and the driver's board volume under QEMU with Debian's OVMF; the
# firmware's serial console goes to OUT_DIR/serial.log. Bounded to 120 s.
# Usage: run-smoke.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
build=$1
out=${2:-$build/smoke}
code=/usr/share/OVMF/OVMF_CODE_4M.fd
vars=/usr/share/OVMF/OVMF_VARS_4M.fd
rm -rf "$out"; mkdir -p "$out/esp/EFI/BOOT"
cp "$build/am4smoke.efi" "$out/esp/EFI/BOOT/BOOTX64.EFI"
cp "$vars" "$out/vars.fd"
timeout 120 qemu-system-x86_64 -machine q35 -m 256 -smp 1 -display none -net none -no-reboot \
  -drive if=pflash,format=raw,unit=0,readonly=on,file="$code" \
  -drive if=pflash,format=raw,unit=1,file="$out/vars.fd" \
  -drive file=fat:rw:"$out/esp",format=raw,media=disk \
  -serial file:"$out/serial.log" -monitor none
