#!/bin/bash
# Installs the Debian packages that building, testing and running need.
# Run as root on Debian 12. Installs only what is missing.
set -eu
packages=(build-essential cmake g++ regina-rexx libregina3-dev libgtest-dev libgmock-dev
          libbenchmark-dev strace util-linux valgrind clang libclang-rt-14-dev python3 file dpkg-dev time
          lintian)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
