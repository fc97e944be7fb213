#!/usr/bin/env bash
# Installs what the project needs: the Debian packages with apt-get, on macOS the Homebrew formulae
# (libcurl comes with macOS). Does nothing when all are present.
set -euo pipefail

if [ "$(uname -s)" = "Darwin" ]; then
  formulae=(cmake ninja pkgconf qtbase qttranslations nlohmann-json libzip cpp-httplib openssl@3 googletest shellcheck)
  if ! command -v brew >/dev/null; then
    echo "Homebrew fehlt; Anleitung: https://brew.sh" >&2
    exit 1
  fi
  missing=()
  for formula in "${formulae[@]}"; do
    # A build tool already on PATH serves, wherever it came from (brew would refuse to link over it).
    case "$formula" in
      cmake | ninja) command -v "$formula" >/dev/null && continue ;;
      pkgconf) command -v pkg-config >/dev/null && continue ;;
    esac
    brew list --formula "$formula" >/dev/null 2>&1 || missing+=("$formula")
  done
  [ ${#missing[@]} -eq 0 ] && exit 0
  echo "Installiere fehlende Formeln: ${missing[*]}"
  brew install "${missing[@]}"
  exit 0
fi

packages=(
  cmake g++ ninja-build pkg-config git
  qt6-base-dev libgl-dev qt6-translations-l10n
  libcurl4-openssl-dev ca-certificates
  nlohmann-json3-dev
  libzip-dev zip unzip xz-utils e2fsprogs
  libcpp-httplib-dev libssl-dev openssl
  libgtest-dev libgmock-dev
  xvfb xauth xdotool imagemagick fonts-dejavu-core libx11-dev locales
  python3 python3-yaml
  clang libclang-rt-dev libc++-dev libc++abi-dev
  shellcheck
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
