#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing (run as root). Prints one
# line naming what it installs; the package manager's own output is shown only when it fails.
set -euo pipefail
PACKAGES=(build-essential cmake ninja-build pkg-config python3 googletest libgtest-dev libgmock-dev
          libbenchmark-dev libfreetype-dev libpng-dev zlib1g-dev liblzma-dev uthash-dev libcairo2-dev
          libmbedtls-dev fonts-dejavu-core fonts-wqy-microhei libjpeg-dev libjpeg-turbo-progs
          clang lld llvm qemu-system-x86 ovmf curl ca-certificates)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  log=$(mktemp)
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "installing failed: ${missing[*]}" >&2
    exit 1
  fi
  rm -f "$log"
fi
