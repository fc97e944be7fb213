#!/usr/bin/env bash
# Builds the universal Release bundle (arm64 and x86_64, macOS 13.0) against Qt's own macOS
# binaries and the libraries of scripts/build-bundle-libs.sh, puts Qt and the libraries into it,
# checks that nothing in it points outside the bundle and the system and that every file in it is
# universal for macOS 13.0, signs it, makes the DMG and verifies it. macOS only.
#
# Qt comes from QT_ROOT_DIR (the Qt installation for macOS, as install-qt-action sets it, or the
# folder such as ~/Qt/6.8.3/macos that Qt's installer made); the libraries from build-deps/prefix.
# Nothing of Homebrew's is used.
#
# Signing for distribution needs both, from the environment:
#   OLVARO_SIGN_IDENTITY    the Developer ID Application identity in the keychain
#   OLVARO_NOTARY_PROFILE   a notarytool keychain profile (xcrun notarytool store-credentials)
# Without them the bundle is signed ad hoc, for testing on this Mac only.
# Result: dist/GetOlvaro-<version>-macos-universal.dmg
set -euo pipefail

if [ "$(uname -s)" != "Darwin" ]; then
  echo "package-macos.sh: Das macOS-Paket entsteht nur auf einem Mac; dieses System ist $(uname -s)." >&2
  exit 1
fi

PATH="$PATH:/usr/libexec" # PlistBuddy
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-release"
dist="$root/dist"
app="$dist/GetOlvaro.app"
entitlements="$root/resources/GetOlvaro.entitlements"
product_app="$app/Contents/Helpers/Olvaro.app"
product_entitlements="$root/src/product_app/Olvaro.entitlements"
deps="$root/build-deps/prefix"
# Every Mach-O file in the bundle holds both; none needs a newer macOS than this.
architectures="arm64 x86_64"
macos_floor=13.0

step() { echo "== $1 =="; }
fail() {
  echo "package-macos.sh: $1" >&2
  exit 1
}

distribution=no
if [ -n "${OLVARO_SIGN_IDENTITY:-}" ] && [ -n "${OLVARO_NOTARY_PROFILE:-}" ]; then
  distribution=yes
elif [ -n "${OLVARO_SIGN_IDENTITY:-}${OLVARO_NOTARY_PROFILE:-}" ]; then
  fail "zum Signieren fuer die Verteilung braucht es OLVARO_SIGN_IDENTITY und OLVARO_NOTARY_PROFILE"
fi
if [ -z "${QT_ROOT_DIR:-}" ] || [ ! -x "$QT_ROOT_DIR/bin/macdeployqt" ]; then
  fail "QT_ROOT_DIR nennt keine Qt-Installation fuer macOS mit bin/macdeployqt (Qts eigene Binaerpakete, z. B. ~/Qt/6.8.3/macos)"
fi
[ -f "$deps/lib/pkgconfig/libzip.pc" ] ||
  fail "in $deps fehlt libzip; zuerst scripts/build-bundle-libs.sh ausfuehren"

# Every Mach-O file in the bundle.
macho_files() {
  find "$app" -type f -print0 | while IFS= read -r -d '' file; do
    if file -b "$file" | grep -q "Mach-O"; then printf '%s\n' "$file"; fi
  done
}

# The code inside the bundle, to be signed before the bundle itself.
nested_code() {
  find "$app/Contents/Frameworks" "$app/Contents/PlugIns" -name "*.framework" -prune -print -o \
    -type f -name "*.dylib" -print
}

# "14.2" -> 140200, for comparing versions.
version_number() { echo "$1" | awk -F. '{ printf "%d\n", $1 * 10000 + $2 * 100 + $3 }'; }

# The highest minimum macOS the load commands of a Mach-O file name, in any of its slices.
macos_minimum_of() {
  otool -arch all -l "$1" | awk '
    /cmd LC_VERSION_MIN_MACOSX/ { old = 1 }
    /^ *minos / { print $2 }
    old && /^ *version / { print $2; old = 0 }' | sort -t. -k1,1n -k2,2n -k3,3n | tail -n 1
}

plist_value() { PlistBuddy -c "Print :$2" "$1/Contents/Info.plist"; }

# The product app inside the bundle: an app of its own without a Dock icon, asking for the
# microphone in its own name, for the same macOS as the launcher.
check_product_app_plist() {
  [ -x "$product_app/Contents/MacOS/Olvaro" ] || fail "$product_app fehlt oder hat kein Programm"
  [ "$(plist_value "$product_app" CFBundleIdentifier)" = "$(plist_value "$app" CFBundleIdentifier).olvaro" ] ||
    fail "Olvaro.app hat nicht die Kennung unter der des Launchers"
  [ "$(plist_value "$product_app" LSUIElement)" = "true" ] || fail "Olvaro.app: LSUIElement ist nicht true"
  plist_value "$product_app" NSMicrophoneUsageDescription >/dev/null ||
    fail "Olvaro.app: NSMicrophoneUsageDescription fehlt"
  [ "$(plist_value "$product_app" LSMinimumSystemVersion)" = "$(plist_value "$app" LSMinimumSystemVersion)" ] ||
    fail "Olvaro.app verspricht ein anderes macOS als der Launcher"
}

# Whether $1 loads libraries from the bundle and the system only and searches none of the places
# the build took them from; prints what it finds outside.
references_inside() {
  local path outside=0
  while read -r path; do
    case "$path" in
      @rpath/* | @executable_path/* | @loader_path/* | /usr/lib/* | /System/Library/*) ;;
      *) echo "$path" && outside=1 ;;
    esac
  done < <(otool -arch all -L "$1" | awk '/^[[:space:]]/ { print $1 }') # not the slices' names
  while read -r path; do
    case "$path" in
      "$QT_ROOT_DIR"/* | "$deps"/* | /opt/homebrew/* | /usr/local/*) echo "rpath $path" && outside=1 ;;
    esac
  done < <(otool -arch all -l "$1" | awk '/cmd LC_RPATH/ { getline; getline; print $2 }')
  return "$outside"
}

# Refuses the first Mach-O file that lacks one of the architectures or needs a newer macOS than
# the floor, naming it.
check_universal() {
  local binary found architecture needed
  while read -r binary; do
    found=" $(lipo -archs "$binary") "
    for architecture in $architectures; do
      case "$found" in
        *" $architecture "*) ;;
        *) fail "$binary enthaelt kein $architecture (lipo -archs:$found)" ;;
      esac
    done
    needed="$(macos_minimum_of "$binary")"
    if [ -n "$needed" ] && [ "$(version_number "$needed")" -gt "$(version_number "$macos_floor")" ]; then
      fail "$binary verlangt macOS $needed, mehr als $macos_floor"
    fi
  done < <(macho_files)
}

# The lowest macOS the bundle runs on: the highest minimum of all its Mach-O files, Qt's plug-ins
# and every library macdeployqt brought along.
bundle_minimum() {
  local highest=0.0 binary needed
  while read -r binary; do
    needed="$(macos_minimum_of "$binary")"
    [ -n "$needed" ] || continue
    if [ "$(version_number "$needed")" -gt "$(version_number "$highest")" ]; then
      highest="$needed"
      echo "$binary: macOS $needed" >&2
    fi
  done < <(macho_files)
  echo "$highest"
}

# hdiutil on hosted runners fails now and then with "Resource busy"; such a failure is tried
# again after a pause (OLVARO_HDIUTIL_PAUSE seconds, 5 unless set), up to five times.
hdiutil_retrying() {
  local attempt output
  for attempt in 1 2 3 4 5; do
    if output="$(hdiutil "$@" 2>&1)"; then
      [ -z "$output" ] || printf '%s\n' "$output"
      return 0
    fi
    printf '%s\n' "$output" >&2
    case "$output" in *"Resource busy"*) ;; *) return 1 ;; esac
    if [ "$attempt" -lt 5 ]; then sleep "${OLVARO_HDIUTIL_PAUSE:-5}"; fi
  done
  return 1
}

# notarytool submit --wait ends with 0 whenever Apple gave a verdict, "Invalid" too: the verdict
# decides, and any other than "Accepted" stops here, with Apple's log, before stapling.
notarise() {
  local result="$dist/notarytool.json" status id
  if ! xcrun notarytool submit "$dmg" --keychain-profile "$OLVARO_NOTARY_PROFILE" --wait \
    --output-format json >"$result"; then
    cat "$result" >&2
    fail "notarytool submit ist fehlgeschlagen (siehe oben)"
  fi
  cat "$result"
  status="$(plutil -extract status raw "$result")" ||
    fail "notarytool hat kein Ergebnis der Notarisierung gemeldet (siehe oben)"
  [ "$status" != Accepted ] || return 0
  if id="$(plutil -extract id raw "$result")"; then
    xcrun notarytool log "$id" --keychain-profile "$OLVARO_NOTARY_PROFILE" >&2 || true
  fi
  fail "Apple hat die DMG bei der Notarisierung abgelehnt (Status $status); die Gruende stehen in Apples Protokoll oben"
}

# Whether the signature of $1 carries the audio-input entitlement. The entitlements are taken whole
# first: grep -q in a pipe ends at its first match, and codesign, still writing, would then die of
# SIGPIPE and fail the check under pipefail.
carries_audio_input() {
  local entitlements
  entitlements="$(codesign --display --entitlements - "$1" 2>/dev/null)" || return 1
  case "$entitlements" in
    *com.apple.security.device.audio-input*) return 0 ;;
    *) return 1 ;;
  esac
}

step "Release-Build"
# pkg-config and CMake see Qt and the built libraries only, never Homebrew's.
PKG_CONFIG_LIBDIR="$deps/lib/pkgconfig" PKG_CONFIG_PATH="" \
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOLVARO_WERROR=ON \
  -DOLVARO_TESTS=OFF -DCMAKE_OSX_ARCHITECTURES="${architectures// /;}" \
  -DCMAKE_OSX_DEPLOYMENT_TARGET="$macos_floor" -DCMAKE_PREFIX_PATH="$QT_ROOT_DIR;$deps" \
  -DCMAKE_IGNORE_PREFIX_PATH="/opt/homebrew;/usr/local"
cmake --build "$build" --target GetOlvaro olvaro_ui_module
rm -rf "$dist"
mkdir -p "$dist"
ditto "$build/GetOlvaro.app" "$app"

step "Qt ins Bundle"
"$QT_ROOT_DIR/bin/macdeployqt" "$app" -always-overwrite \
  -executable="$app/Contents/PlugIns/libolvaro_ui.dylib"
# The build tree's own search paths point into Qt's installation and the built libraries; the
# bundle finds everything in Contents/Frameworks. Each slice names them; one call drops a path from
# all slices.
for binary in "$app/Contents/MacOS/GetOlvaro" "$app/Contents/PlugIns/libolvaro_ui.dylib"; do
  otool -arch all -l "$binary" | awk '/cmd LC_RPATH/ { getline; getline; print $2 }' | sort -u |
    while read -r rpath; do
      case "$rpath" in
        /*) install_name_tool -delete_rpath "$rpath" "$binary" ;;
      esac
    done
done

# The toolkit's German texts (dialog buttons, context menus, the application menu), where the
# launcher looks for them first.
qt_german="$QT_ROOT_DIR/translations/qtbase_de.qm"
[ -f "$qt_german" ] || fail "$qt_german fehlt (Qts Archiv qttranslations mit installieren)"
mkdir -p "$app/Contents/Resources/translations"
cp "$qt_german" "$app/Contents/Resources/translations/"

step "Verweise pruefen"
while read -r binary; do
  references_inside "$binary" ||
    fail "$binary verweist auf Bibliotheken oder Suchpfade ausserhalb des Bundles und des Systems (siehe oben)"
done < <(macho_files)

step "Architekturen pruefen"
check_universal

step "Info.plist pruefen"
minimum="$(bundle_minimum)"
[ "$minimum" != 0.0 ] || fail "keine Datei im Bundle nennt ihr Mindest-macOS"
for bundle in "$app" "$product_app"; do
  PlistBuddy -c "Set :LSMinimumSystemVersion $minimum" "$bundle/Contents/Info.plist"
done
plist_value "$app" NSMicrophoneUsageDescription >/dev/null ||
  fail "NSMicrophoneUsageDescription fehlt"
[ "$(plist_value "$app" NSRequiresAquaSystemAppearance)" = "true" ] ||
  fail "NSRequiresAquaSystemAppearance ist nicht true"
check_product_app_plist
echo "LSMinimumSystemVersion $minimum"

step "Signieren"
# Inside out: the libraries, then the product app with its own entitlements, then the launcher,
# whose signature seals both; each app is verified as Gatekeeper does.
verify_signatures() {
  codesign --verify --deep --strict --verbose=2 "$product_app"
  codesign --verify --deep --strict --verbose=2 "$app"
}
sign_for_distribution() {
  local options=(--force --timestamp --options runtime --sign "$OLVARO_SIGN_IDENTITY")
  while read -r code; do codesign "${options[@]}" "$code"; done < <(nested_code)
  codesign "${options[@]}" --entitlements "$product_entitlements" "$product_app"
  codesign "${options[@]}" --entitlements "$entitlements" "$app"
}
# Library validation under the hardened runtime refuses ad-hoc signed libraries, so an ad-hoc
# signature goes without it (and without the entitlements, which only the runtime reads).
sign_ad_hoc() {
  while read -r code; do codesign --force --sign - "$code"; done < <(nested_code)
  codesign --force --sign - "$product_app"
  codesign --force --sign - "$app"
}
if [ "$distribution" = yes ]; then sign_for_distribution; else sign_ad_hoc; fi
verify_signatures

step "DMG"
version="$(plist_value "$app" CFBundleShortVersionString)"
dmg="$dist/GetOlvaro-$version-macos-universal.dmg"
staging="$dist/dmg"
mkdir -p "$staging"
ditto "$app" "$staging/GetOlvaro.app"
ln -s /Applications "$staging/Applications"
hdiutil_retrying create -volname GetOlvaro -srcfolder "$staging" -ov -format UDZO "$dmg"
rm -rf "$staging"
if [ "$distribution" = yes ]; then
  codesign --force --timestamp --sign "$OLVARO_SIGN_IDENTITY" "$dmg"
fi

# The outermost container is notarised and carries the ticket; it covers the app inside.
step "Notarisieren"
if [ "$distribution" = yes ]; then
  notarise
  xcrun stapler staple "$dmg"
else
  echo "uebersprungen: ad hoc signiert (OLVARO_SIGN_IDENTITY und OLVARO_NOTARY_PROFILE fehlen)"
fi

step "DMG pruefen"
mount="$dist/mounted"
mkdir -p "$mount"
hdiutil_retrying attach -nobrowse -readonly -mountpoint "$mount" "$dmg" >/dev/null
trap 'hdiutil_retrying detach "$mount" >/dev/null && rmdir "$mount"' EXIT
[ -s "$mount/GetOlvaro.app/Contents/Resources/translations/qtbase_de.qm" ] ||
  fail "im DMG fehlt die deutsche Uebersetzung der Oberflaeche (Contents/Resources/translations)"
codesign --verify --deep --strict --verbose=2 "$mount/GetOlvaro.app"
if [ "$distribution" = yes ]; then
  spctl --assess --type execute --verbose=2 "$mount/GetOlvaro.app"
  codesign --verify --verbose=2 "$dmg"
  spctl --assess --type open --context context:primary-signature --verbose=2 "$dmg"
  xcrun stapler validate "$dmg"
  carries_audio_input "$mount/GetOlvaro.app" || fail "die Signatur traegt audio-input nicht"
  carries_audio_input "$mount/GetOlvaro.app/Contents/Helpers/Olvaro.app" ||
    fail "Olvaro.app traegt audio-input nicht"
fi
echo "$dmg"
