#!/usr/bin/env bash
# The real firmware target: builds the driver as a PE32+ boot-service driver (and the smoke
# loader) for x86-64 UEFI, then boots both under QEMU with Debian's OVMF and checks the run.
# Needs the host build (build/) for the volume builder, the strings and the setup data.
# Third-party sources are fetched once into $AM4_FW_CACHE (default ~/.cache/am4setup-firmware).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${AM4_FW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/am4setup-firmware}
bash "$root/scripts/deps.sh"
[ -x "$root/build/tools/fvbuild/am4-mkfv" ] || bash "$root/scripts/build.sh"
bash "$root/firmware/deps/fetch.sh" "$cache"
cmake -S "$root/firmware" -B "$root/build-firmware" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/firmware/toolchain-x86_64-uefi.cmake" \
      -DAM4_FW_SOURCES="$cache/src" -DAM4_HOST_BUILD="$root/build" >/dev/null
cmake --build "$root/build-firmware" -j "${AM4_JOBS:-$(nproc)}"
ctest --test-dir "$root/build-firmware" --output-on-failure
