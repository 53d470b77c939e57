#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test arborview / arborpack.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libboost-serialization-dev libboost-iostreams-dev libboost-filesystem-dev libboost-system-dev
  libboost-thread-dev libboost-random-dev libboost-math-dev libboost-dev
  libloki-dev libxerces-c-dev libicu-dev libarchive-dev liblzma-dev gsoap libgsoap-dev
  libdevil-dev libglewmx-dev freeglut3-dev libglu1-mesa-dev uuid-dev libcrypto++-dev
  libbz2-dev zlib1g-dev libpng-dev libjpeg-dev libtiff-dev libjbig-dev libgtk-3-dev
  xvfb xauth x11-utils mesa-utils 7zip libarchive-tools python3-py7zr python3-pil
  assimp-utils imagemagick netpbm nodejs openssl binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  clang
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# libglewmx-dev provides GLEW's multiple-context mode and conflicts with libglew-dev.
if dpkg-query -W -f='${Status}' libglew-dev 2>/dev/null | grep -q 'install ok installed'; then
  echo "install-deps: libglew-dev is installed and conflicts with libglewmx-dev; remove it first" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
