#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
# As root it runs apt-get; otherwise it prints the one line to run.
set -euo pipefail

packages=(cmake g++ make pkg-config ccache
          qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5serialport5-dev
          libjsoncpp-dev libssl-dev python3 imagemagick
          xvfb xauth fonts-dejavu-core)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi
# The package check: cpack's shlibdeps, the validators of the desktop files, lintian.
if [ "${1:-}" = "--package" ]; then
  packages+=(dpkg-dev desktop-file-utils appstream lintian)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
