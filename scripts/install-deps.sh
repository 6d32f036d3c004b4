#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
# usage: scripts/install-deps.sh [extra-package ...]
set -euo pipefail
packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev cc1541 sigrok-cli python3-pytest strace "$@")
# lines=gpio of the iec plugin builds against libgpiod 1.x; the wiring
# guide finds the chip and its lines with gpiodetect and gpioinfo (gpiod)
packages+=(libgpiod-dev gpiod)
# the drive programs are assembled with ca65/ld65
packages+=(cc65)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
