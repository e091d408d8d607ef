#!/usr/bin/env bash
# Builds and runs every test (with --sanitize: under AddressSanitizer and UndefinedBehaviorSanitizer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" "$@"
dir=build
[ "${1:-}" = "--sanitize" ] && dir=build-sanitize
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$root/$dir" --output-on-failure -j "${AM4_JOBS:-$(nproc)}"
# The same system code as a real UEFI driver under QEMU and OVMF (once, not per sanitizer run).
if [ "${1:-}" != "--sanitize" ]; then
  bash "$root/scripts/firmware.sh"
fi
