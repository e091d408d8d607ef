#!/usr/bin/env bash
# Boots the loader and the driver's board volume under QEMU with Debian's OVMF into the
# graphical setup and drives it with a key script through the QEMU monitor (sendkey), taking
# screen dumps (screendump) that are written as PNG. The run ends by itself (a boot of the
# handshake's option or a reset, which -no-reboot turns into QEMU's end) or once the script
# is used up. Bounded to 170 s.
# Usage: run-setup.sh BUILD_DIR OUT_DIR KEYS [--run setup|sendform|show] [--formset TITLE]
#                     [--variable "NAME GUID"] [--vars FILE] [--timeout S] [--default-mode]
#                     [--watch]
#   e.g. run-setup.sh build-firmware /tmp/am4-setup "shot DEL shot RIGHT shot"
# OUT_DIR gets serial.log, run.log, vars.fd and frame-NNN.png (see firmware/setup_run.py).
# --watch shows QEMU's display (a window) instead of running with -display none.
set -euo pipefail
build=$1
out=$2
keys=$3
shift 3
exec timeout 170 python3 "$(dirname "$0")/setup_run.py" "$build" "$out" "$keys" "$@"
