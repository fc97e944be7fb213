#!/usr/bin/env bash
# Installs the Debian packages the project needs; does nothing when all are present.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config git
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev ca-certificates
  nlohmann-json3-dev
  libzip-dev zip unzip
  libcpp-httplib-dev libssl-dev openssl
  libgtest-dev libgmock-dev
  xvfb xauth xdotool imagemagick fonts-dejavu-core libx11-dev locales
  python3
  clang libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installiere fehlende Pakete: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; then
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
