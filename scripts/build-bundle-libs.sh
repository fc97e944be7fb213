#!/usr/bin/env bash
# Builds what the release bundle takes from outside the system and Qt, from released source, for
# arm64 and x86_64 and macOS 13.0: libzip (a library in the bundle, on the SDK's zlib, without its
# optional codecs and crypto back ends) and nlohmann/json (headers compiled into the program). Each
# archive is pinned to a version and its SHA-256; every archive is checked before anything is
# built. macOS only.
# Result: build-deps/prefix, which scripts/package-macos.sh builds against.
set -euo pipefail

if [ "$(uname -s)" != "Darwin" ]; then
  echo "build-bundle-libs.sh: Die Bibliotheken des macOS-Pakets entstehen nur auf einem Mac; dieses System ist $(uname -s)." >&2
  exit 1
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$root/build-deps"
prefix="$work/prefix"
archives="$work/archives"

# name, version, address of the released archive, its SHA-256
pinned=(
  "libzip 1.11.4 https://github.com/nih-at/libzip/releases/download/v1.11.4/libzip-1.11.4.tar.xz 8a247f57d1e3e6f6d11413b12a6f28a9d388de110adc0ec608d893180ed7097b"
  "nlohmann_json 3.11.3 https://github.com/nlohmann/json/releases/download/v3.11.3/json.tar.xz d6c65aca6b1ed68e7a182f4757257b107ae403032760ed6ef121c9d55e81757d"
)

# The whole bundle is built for these; scripts/package-macos.sh refuses any file that is not.
target=(-DCMAKE_OSX_ARCHITECTURES="arm64;x86_64" -DCMAKE_OSX_DEPLOYMENT_TARGET=13.0
  -DCMAKE_IGNORE_PREFIX_PATH="/opt/homebrew;/usr/local" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix")

step() { echo "== $1 =="; }
fail() {
  echo "build-bundle-libs.sh: $1" >&2
  exit 1
}

# The pinned version of $1.
version_of() {
  local entry name version
  for entry in "${pinned[@]}"; do
    read -r name version _ <<<"$entry"
    [ "$name" != "$1" ] || echo "$version"
  done
}
archive_of() { echo "$archives/$1-$(version_of "$1").tar.xz"; }

step "Quellen laden und pruefen"
mkdir -p "$archives"
for entry in "${pinned[@]}"; do
  read -r name _ url sha256 <<<"$entry"
  archive="$(archive_of "$name")"
  if [ ! -f "$archive" ]; then
    curl -fsSL --retry 3 -o "$archive.part" "$url" || fail "$url ist nicht zu laden (siehe oben)"
    mv "$archive.part" "$archive"
  fi
  found="$(shasum -a 256 "$archive" | awk '{ print $1 }')"
  if [ "$found" != "$sha256" ]; then
    rm -f "$archive"
    fail "$(basename "$archive") ($url) hat die SHA-256 $found statt $sha256; das Archiv ist verworfen, nichts ist gebaut"
  fi
  echo "$(basename "$archive"): SHA-256 $found"
done

# Unpacks the archive of $1 into a fresh source folder and prints its path.
unpacked() {
  local source="$work/source/$1"
  rm -rf "$source"
  mkdir -p "$source"
  tar -xJf "$(archive_of "$1")" -C "$source" --strip-components 1
  echo "$source"
}

step "libzip"
source="$(unpacked libzip)"
# libzip's own build gives the installed library a search path into this prefix, which would
# travel into the bundle; it needs none.
cmake -S "$source" -B "$work/build/libzip" -G Ninja "${target[@]}" -DBUILD_SHARED_LIBS=ON \
  -DCMAKE_SKIP_INSTALL_RPATH=ON \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_OSSFUZZ=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
cmake --build "$work/build/libzip"
cmake --install "$work/build/libzip"

step "nlohmann_json"
source="$(unpacked nlohmann_json)"
cmake -S "$source" -B "$work/build/nlohmann_json" -G Ninja "${target[@]}" -DJSON_BuildTests=OFF \
  -DJSON_Install=ON
cmake --build "$work/build/nlohmann_json"
cmake --install "$work/build/nlohmann_json"

echo "$prefix"
