#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demo need,
# then the cross-built libraries of the Windows build (scripts/windows-deps.sh).
# Idempotent: packages already present are skipped; apt-get update runs first.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-14 libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libcurl4-openssl-dev libssl-dev libzip-dev zipcmp zipmerge ziptool libmspack-dev zlib1g-dev libzstd-dev libcxxopts-dev libfuse3-dev
  libgtest-dev libgmock-dev googletest
  # window checks and the demo
  xvfb xauth imagemagick xdotool fonts-dejavu-core xdg-utils
  # test peers and fixture makers
  nginx-light vsftpd python3-pyftpdlib openssl apache2-utils curl
  zip unzip libarchive-tools gcab cabextract mscompress binutils-mingw-w64-x86-64 iproute2
  # the Windows build: cross compiler, Wine to run its tests, and what
  # scripts/windows-deps.sh needs to fetch and unpack Debian's sources
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev perl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
  # The distribution starts nginx and vsftpd as system services; tests start their own.
  for svc in nginx vsftpd; do
    if command -v service >/dev/null 2>&1; then $SUDO service "$svc" stop >/dev/null 2>&1 || true; fi
  done
  echo "install-deps: installed ${missing[*]}"
fi

# The libraries of the Windows build, cross-built once into a cache.
bash "$(dirname "$0")/windows-deps.sh"
