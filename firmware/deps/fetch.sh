#!/usr/bin/env bash
# Fetches the firmware build's third-party sources into a cache outside the repository,
# checks each tarball against its pinned SHA-256 and unpacks it once.
# Usage: fetch.sh CACHE_DIR [NAME...]   (no NAME: all of sources.txt)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=$1; shift
mirror=${AM4_DEBIAN_MIRROR:-http://deb.debian.org/debian/pool/main}
mkdir -p "$cache/tarballs" "$cache/src"
wanted=("$@")
# The entries to handle, and of those the tarballs still to download (named on one line).
entries=()
fetch=()
while read -r name path sum; do
  case "$name" in ''|'#'*) continue ;; esac
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then continue; fi
  entries+=("$name $path $sum")
  file=$cache/tarballs/$(basename "$path")
  if [ ! -f "$file" ] || ! echo "$sum  $file" | sha256sum -c --status; then fetch+=("$name"); fi
done < "$here/sources.txt"
[ ${#fetch[@]} -eq 0 ] || echo "fetching: ${fetch[*]}"
for entry in "${entries[@]}"; do
  read -r name path sum <<<"$entry"
  file=$cache/tarballs/$(basename "$path")
  if [ ! -f "$file" ] || ! echo "$sum  $file" | sha256sum -c --status; then
    curl -fsSL --retry 3 -o "$file.part" "$mirror/$path"
    echo "$sum  $file.part" | sha256sum -c --status || { echo "checksum mismatch: $path" >&2; rm -f "$file.part"; exit 1; }
    mv "$file.part" "$file"
  fi
  dest=$cache/src/$name
  if [ ! -f "$dest/.unpacked-$sum" ]; then
    rm -rf "$dest"; mkdir -p "$dest"
    tar -xf "$file" -C "$dest" --strip-components=1
    touch "$dest/.unpacked-$sum"
  fi
done
