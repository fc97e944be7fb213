#!/usr/bin/env bash
# Checks what dyld loaded for a started app bundle, from the output of DYLD_PRINT_LIBRARIES: the
# interface module from the bundle's PlugIns, Qt Widgets from its Frameworks, nothing from
# Homebrew. macdeployqt links an extra executable through @loader_path/../Frameworks, so dyld may
# name Qt as .../Contents/PlugIns/../Frameworks/...; both forms are the bundle's own.
# Usage: check-loaded-images.sh APP IMAGES_FILE HOMEBREW_PREFIX
set -euo pipefail
app="$1"
images="$2"
brew_prefix="$3"

fail() {
  echo "check-loaded-images.sh: $1" >&2
  exit 1
}

loaded="$(sed 's#/Contents/PlugIns/\.\./Frameworks/#/Contents/Frameworks/#g' "$images")"
grep -F -e "libolvaro_ui.dylib" -e "QtWidgets" <<<"$loaded" || true
grep -qF "$app/Contents/PlugIns/libolvaro_ui.dylib" <<<"$loaded" ||
  fail "das Oberflaechenmodul wurde nicht aus $app/Contents/PlugIns geladen"
grep -qF "$app/Contents/Frameworks/QtWidgets.framework/" <<<"$loaded" ||
  fail "QtWidgets wurde nicht aus $app/Contents/Frameworks geladen"
if grep -F "$brew_prefix/" <<<"$loaded"; then
  fail "Bibliotheken aus Homebrew geladen (siehe oben)"
fi
