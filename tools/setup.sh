#!/usr/bin/env bash
# Installs the Debian packages Tarvik needs to build, test and run (as root, or through sudo).
set -euo pipefail
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
    build-essential cmake ninja-build pkg-config git ca-certificates \
    libsdl2-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev \
    clang libclang-rt-14-dev \
    xvfb xauth xdotool imagemagick libxfixes-dev openbox wmctrl \
    sigrok-cli gtkwave \
    dpkg-dev fakeroot file lintian desktop-file-utils man-db groff-base >/dev/null
