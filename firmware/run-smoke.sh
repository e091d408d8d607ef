#!/usr/bin/env bash
# Boots the smoke loader and the driver under QEMU with Debian's OVMF and checks what the
# loader printed on the serial console.
# Usage: run-smoke.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
out=${2:-$build/smoke}
code=/usr/share/OVMF/OVMF_CODE_4M.fd
vars=/usr/share/OVMF/OVMF_VARS_4M.fd
rm -rf "$out"; mkdir -p "$out/esp/EFI/BOOT" "$out/esp/EFI/am4setup"
cp "$build/am4smoke.efi" "$out/esp/EFI/BOOT/BOOTX64.EFI"
cp "$build/am4setup.fv" "$out/esp/EFI/am4setup/am4setup.fv"
cp "$vars" "$out/vars.fd"
set +e
timeout 300 qemu-system-x86_64 -machine q35 -m 256 -smp 1 -display none -net none -no-reboot \
  -drive if=pflash,format=raw,unit=0,readonly=on,file="$code" \
  -drive if=pflash,format=raw,unit=1,file="$out/vars.fd" \
  -drive file=fat:rw:"$out/esp",format=raw,media=disk \
  -serial file:"$out/serial.log" -monitor none
rc=$?
set -e
python3 "$here/check-smoke.py" "$out/serial.log" "qemu exit $rc"
