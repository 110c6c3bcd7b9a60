#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, or the packages named on the command line; does
# nothing when they are all there.
set -euo pipefail
packages=(g++ cmake make pkg-config libssl-dev qt6-base-dev libx11-dev libgtest-dev libgmock-dev googletest
          libbenchmark-dev clang-14 libclang-rt-14-dev ca-certificates)
if (($#)); then packages=("$@"); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
