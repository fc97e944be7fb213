#!/usr/bin/env python3
"""Runs scripts/package-macos.sh against stand-ins of the Mac's tools.

The stand-ins record every call and work on stand-in binaries: text files that start with "MACHO"
and name their libraries ("DEP path"), search paths ("RPATH path"), architectures ("ARCHS a b")
and minimum macOS ("MINOS v"). Qt is a stand-in installation of Qt's own binaries (QT_ROOT_DIR),
the built libraries a stand-in build-deps/prefix.
Usage: package_script_test.py CASE SOURCE_DIR WORK_DIR
"""

import os
import plistlib
import re
import shutil
import subprocess

from checks import expect, run_case

BREW = "/opt/homebrew"

TOOLS = {
    "uname": """
case "$1" in -s) echo Darwin ;; -m) echo arm64 ;; *) echo Darwin ;; esac
""",
    "cmake": """
build=""
while [ $# -gt 0 ]; do
  case "$1" in -B) build="$2" ;; --build) built="$2" ;; esac
  shift
done
if [ -n "$build" ]; then
  mkdir -p "$build"
  echo "${PKG_CONFIG_LIBDIR:-}" > "$FAKE/pkg_config_libdir"
fi
if [ -n "${built:-}" ]; then
  app="$built/GetOlvaro.app/Contents"
  mkdir -p "$app/MacOS" "$app/PlugIns" "$app/Resources"
  built_as="ARCHS ${FAKE_BUILD_ARCHS:-x86_64 arm64}\\nMINOS ${FAKE_BUILD_MINOS:-13.0}"
  printf "MACHO\\nDEP @rpath/QtWidgets.framework/Versions/A/QtWidgets\\nDEP /usr/lib/libcurl.4.dylib\\nRPATH $FAKE/qt/lib\\nRPATH $DEPS/lib\\n$built_as\\n" > "$app/MacOS/GetOlvaro"
  printf "MACHO\\nDEP @rpath/QtWidgets.framework/Versions/A/QtWidgets\\nRPATH $FAKE/qt/lib\\n$built_as\\n" > "$app/PlugIns/libolvaro_ui.dylib"
  echo png > "$app/Resources/orb_001.png"
  cp "$FAKE/Info.plist" "$app/Info.plist"
  if [ -z "${FAKE_NO_PRODUCT_APP:-}" ]; then
    product="$app/Helpers/Olvaro.app/Contents"
    mkdir -p "$product/MacOS"
    printf "MACHO\\n$built_as\\n" > "$product/MacOS/Olvaro"
    chmod +x "$product/MacOS/Olvaro"
    cp "$FAKE/Olvaro.plist" "$product/Info.plist"
  fi
fi
""",
    "macdeployqt": """
contents="$1/Contents"
mkdir -p "$contents/Frameworks/QtWidgets.framework/Versions/A" "$contents/PlugIns/platforms"
# Qt's own binaries name macOS 12; libzip was built for 13.0.
printf 'MACHO\\nARCHS x86_64 arm64\\nMINOS 12.0\\n' > "$contents/Frameworks/QtWidgets.framework/Versions/A/QtWidgets"
printf 'MACHO\\nDEP %s\\nDEP /usr/lib/libz.1.dylib\\nARCHS %s\\nMINOS %s\\n%s\\n' \\
  "${FAKE_LIBZIP_DEP:-@executable_path/../Frameworks/libzip.5.dylib}" "${FAKE_LIBZIP_ARCHS:-x86_64 arm64}" \\
  "${FAKE_LIBZIP_MINOS:-13.0}" "${FAKE_LIBZIP_SLICE:-}" > "$contents/Frameworks/libzip.5.dylib"
printf 'MACHO\\nARCHS %s\\nMINOS %s\\n' "${FAKE_COCOA_ARCHS:-x86_64 arm64}" "${FAKE_COCOA_MINOS:-12.0}" \\
  > "$contents/PlugIns/platforms/libqcocoa.dylib"
""",
    "file": """
if [ "$(head -n 1 "$2")" = MACHO ]; then echo "Mach-O 64-bit dynamically linked shared library arm64"; else echo data; fi
""",
    "otool": """
# As otool prints a universal file: with -arch all each slice under its own header, else the
# host's slice alone. A line "MINOS@arch v" gives that slice a minimum of its own.
all=no
[ "$1" = -arch ] && [ "$2" = all ] && all=yes && shift 2
archs="$(sed -n 's/^ARCHS //p' "$2")"
if [ "$all" = no ]; then case " $archs " in *" arm64 "*) archs=arm64 ;; esac; fi
for arch in ${archs:-arm64}; do
  echo "$2 (architecture $arch):"
  case "$1" in
    -L) sed -n 's/^DEP \\(.*\\)/\\t\\1 (compatibility version 1.0.0, current version 1.0.0)/p' "$2" ;;
    -l) sed -n 's/^RPATH \\(.*\\)/Load command 1\\n          cmd LC_RPATH\\n      cmdsize 32\\n         path \\1 (offset 12)/p' "$2"
        minos="$(sed -n "s/^MINOS@$arch //p" "$2")"
        [ -n "$minos" ] || minos="$(sed -n 's/^MINOS //p' "$2")"
        [ -z "$minos" ] || printf 'Load command 2\\n      cmd LC_BUILD_VERSION\\n  cmdsize 32\\n platform 1\\n    minos %s\\n      sdk 14.4\\n' "$minos" ;;
  esac
done
""",
    "install_name_tool": """
[ "$1" = -delete_rpath ] || exit 0
grep -qx "RPATH $2" "$3" || { echo "install_name_tool: no LC_RPATH load command with path: $2 found in: $3" >&2; exit 1; }
sed -i "\\\\|^RPATH $2\\$|d" "$3"
""",
    "lipo": """
[ "$1" = -archs ] && sed -n 's/^ARCHS //p' "$2"
""",
    "PlistBuddy": """
python3 -c 'import plistlib, sys
command, path = sys.argv[1], sys.argv[2]
plist = plistlib.load(open(path, "rb"))
verb, key = command.split(" ", 1)
key, _, value = key.lstrip(":").partition(" ")
if key not in plist: sys.exit("%s: Entry, \\":%s\\", Does Not Exist" % (verb, key))
if verb == "Set":
    plist[key] = value
    plistlib.dump(plist, open(path, "wb"))
else:
    print(str(plist[key]).lower() if isinstance(plist[key], bool) else plist[key])' "$2" "$3"
""",
    "ditto": """
if [ "$1" = -c ]; then touch "$5"; else cp -R "$1" "$2"; fi
""",
    "codesign": """
last=""; entitlements=""; display=no
while [ $# -gt 0 ]; do
  case "$1" in --entitlements) entitlements="$2"; shift ;; --display) display=yes ;; esac
  last="$1"; shift
done
if [ "$display" = yes ]; then
  cat "$last/.entitlements" 2>/dev/null
  # FAKE_CODESIGN_LONG_DISPLAY: more after the entitlements than a pipe holds, as a real
  # signature's display can be.
  # Its status is the writer's, as codesign's own would be.
  if [ -n "${FAKE_CODESIGN_LONG_DISPLAY:-}" ]; then head -c 1000000 /dev/zero | tr '\\0' x; fi
  exit
fi
[ -n "$entitlements" ] && cp "$entitlements" "$last/.entitlements"
exit 0
""",
    "hdiutil": """
# FAKE_HDIUTIL_FAILURES: how many calls fail first, with FAKE_HDIUTIL_ERROR.
if [ -n "${FAKE_HDIUTIL_FAILURES:-}" ]; then
  failed="$(cat "$FAKE/hdiutil-failed" 2>/dev/null || echo 0)"
  if [ "$failed" -lt "$FAKE_HDIUTIL_FAILURES" ]; then
    echo $((failed + 1)) > "$FAKE/hdiutil-failed"
    echo "hdiutil: $1 failed - $FAKE_HDIUTIL_ERROR" >&2
    exit 1
  fi
fi
case "$1" in
  create) while [ $# -gt 1 ]; do [ "$1" = -srcfolder ] && src="$2"; shift; done
          cp -R "$src" "$1.content"; touch "$1" ;;
  attach) while [ $# -gt 1 ]; do [ "$1" = -mountpoint ] && mount="$2"; shift; done
          cp -R "$1.content/." "$mount/" ;;
  detach) find "$2" -mindepth 1 -delete ;;
esac
""",
    # notarytool as Apple's: a verdict (FAKE_NOTARY_STATUS) in JSON and exit 0; FAKE_NOTARY_EXIT
    # for a submission that failed before any verdict.
    "xcrun": """
case "$1 $2" in
  "notarytool submit")
    if [ -n "${FAKE_NOTARY_EXIT:-}" ]; then echo "Error: HTTP status code: 401" >&2; exit "$FAKE_NOTARY_EXIT"; fi
    printf '{"id":"2efe2717-52ef-43a5-96dc-0797e4ca1041","message":"Processing complete","status":"%s"}\\n' \
      "${FAKE_NOTARY_STATUS:-Accepted}" ;;
  "notarytool log")
    echo '{"issues":[{"message":"The binary is not signed with a valid Developer ID certificate."}]}' ;;
esac
""",
    "plutil": """
[ "$1 $3" = "-extract raw" ] || exit 1
python3 -c 'import json, sys
try:
    print(json.load(open(sys.argv[2]))[sys.argv[1]])
except (ValueError, KeyError) as e:
    sys.exit("plutil: %s" % e)' "$2" "$4"
""",
    "spctl": "",
}


QT_GERMAN = b"<catalogue qtbase_de>"


def prepare(source, work):
    """A copy of the script in a tree of its own, and the stand-in tools."""
    root = os.path.join(work, "root")
    os.makedirs(os.path.join(root, "scripts"))
    os.makedirs(os.path.join(root, "resources"))
    shutil.copy(os.path.join(source, "scripts/package-macos.sh"), os.path.join(root, "scripts"))
    shutil.copy(os.path.join(source, "resources/GetOlvaro.entitlements"),
                os.path.join(root, "resources"))
    os.makedirs(os.path.join(root, "src", "product_app"))
    shutil.copy(os.path.join(source, "src/product_app/Olvaro.entitlements"),
                os.path.join(root, "src", "product_app"))
    fake = os.path.join(work, "fake")
    tools = os.path.join(fake, "bin")
    os.makedirs(os.path.join(fake, "qt", "bin"))
    if not os.environ.get("FAKE_NO_QT_GERMAN"):
        german = os.path.join(fake, "qt", "translations")
        os.makedirs(german)
        with open(os.path.join(german, "qtbase_de.qm"), "wb") as f:
            f.write(QT_GERMAN)
    os.makedirs(tools)
    pkgconfig = os.path.join(root, "build-deps", "prefix", "lib", "pkgconfig")
    os.makedirs(pkgconfig)
    with open(os.path.join(pkgconfig, "libzip.pc"), "w") as f:
        f.write("Name: libzip\n")
    calls = os.path.join(work, "calls")
    for name, body in TOOLS.items():
        folder = os.path.join(fake, "qt", "bin") if name == "macdeployqt" else tools
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write('#!/bin/bash\nprintf "%%s\\n" "%s $*" >> "%s"\n%s' % (name, calls, body))
        os.chmod(path, 0o755)
    with open(os.path.join(fake, "Olvaro.plist"), "wb") as f:
        plistlib.dump({
            "CFBundleIdentifier": "de.getolvaro.launcher.olvaro",
            "LSMinimumSystemVersion": "13.0",
            "LSUIElement": True,
            "NSMicrophoneUsageDescription": "Olvaro braucht das Mikrofon.",
        }, f)
    with open(os.path.join(fake, "Info.plist"), "wb") as f:
        plistlib.dump({
            "CFBundleIdentifier": "de.getolvaro.launcher",
            "CFBundleShortVersionString": "2026.9.5",
            "LSMinimumSystemVersion": "13.0",
            "NSMicrophoneUsageDescription": "Olvaro braucht das Mikrofon.",
            "NSRequiresAquaSystemAppearance": True,
        }, f)
    return root, fake, calls


def run(source, work, **env):
    root, fake, calls = prepare(source, work)
    environment = {key: value for key, value in os.environ.items() if not key.startswith("OLVARO_")}
    environment.update(PATH=os.path.join(fake, "bin") + ":" + os.environ["PATH"], FAKE=fake,
                       QT_ROOT_DIR=os.path.join(fake, "qt"),
                       DEPS=os.path.join(root, "build-deps", "prefix"), **env)
    result = subprocess.run([os.path.join(root, "scripts/package-macos.sh")], env=environment,
                            capture_output=True, text=True)
    recorded = open(calls).read().splitlines() if os.path.exists(calls) else []
    return result, recorded, root


def script_steps(source):
    with open(os.path.join(source, "scripts/package-macos.sh")) as f:
        return re.findall(r'^step "([^"]+)"$', f.read(), re.M)


def printed_steps(result):
    return re.findall(r"^== (.*) ==$", result.stdout, re.M)


def signing_calls(recorded):
    return [call for call in recorded if call.startswith("codesign ") and " --sign " in call]


def case_ad_hoc(source, work):
    result, recorded, root = run(source, work)
    expect(result.returncode == 0, "ad-hoc packaging failed:\n" + result.stdout + result.stderr)
    expect(printed_steps(result) == script_steps(source), "steps: %r" % printed_steps(result))
    dmg = os.path.join(root, "dist", "GetOlvaro-2026.9.5-macos-universal.dmg")
    expect(os.path.exists(dmg), "no DMG named with version and universal")
    expect(os.listdir(os.path.join(root, "dist")).count("GetOlvaro.app") == 1 and
           [name for name in os.listdir(os.path.join(root, "dist")) if name.endswith(".dmg")]
           == ["GetOlvaro-2026.9.5-macos-universal.dmg"], "not exactly one DMG")
    # The universal Release build for macOS 13.0 against Qt's installation and the built
    # libraries, with pkg-config seeing those libraries alone.
    (configure,) = [call for call in recorded if call.startswith("cmake -S ")]
    for argument in ("-DCMAKE_OSX_ARCHITECTURES=arm64;x86_64", "-DCMAKE_OSX_DEPLOYMENT_TARGET=13.0",
                     "-DCMAKE_IGNORE_PREFIX_PATH=/opt/homebrew;/usr/local", "-DOLVARO_TESTS=OFF"):
        expect(argument in configure.split(), "the release build lacks %s: %s" % (argument, configure))
    prefix = re.search(r"-DCMAKE_PREFIX_PATH=(\S+)", configure).group(1).split(";")
    deps = os.path.join(root, "build-deps", "prefix")
    expect(prefix == [os.path.join(work, "fake", "qt"), deps], "prefix path %r" % prefix)
    expect(open(os.path.join(work, "fake", "pkg_config_libdir")).read().strip()
           == os.path.join(deps, "lib", "pkgconfig"), "pkg-config may find other libraries")
    app = os.path.join(root, "dist", "GetOlvaro.app", "Contents")
    for binary in ("MacOS/GetOlvaro", "PlugIns/libolvaro_ui.dylib"):
        expect("RPATH /" not in open(os.path.join(app, binary)).read(),
               binary + " keeps a search path into the build's Qt or libraries")
    signs = signing_calls(recorded)
    expect(signs and signs[-1].endswith("/dist/GetOlvaro.app"), "the bundle is not signed last")
    expect(len(signs) == 6, "not every nested piece of code signed: %r" % signs)
    expect_inside_out(recorded, signs)
    for call in signs:
        expect("--sign -" in call, "not ad hoc: " + call)
        for refused in ("--options", "--entitlements", "--timestamp"):
            expect(refused not in call, "ad-hoc signing with %s: %s" % (refused, call))
    for tool in ("xcrun", "spctl"):
        expect(not any(call.startswith(tool + " ") for call in recorded), tool + " ran")
    german = os.path.join(app, "Resources", "translations", "qtbase_de.qm")
    expect(os.path.exists(german) and open(german, "rb").read() == QT_GERMAN,
           "the toolkit's German texts are not in Contents/Resources/translations")
    expect(any(re.match(r"codesign --verify --deep --strict .*/GetOlvaro\.app$", call)
               for call in recorded), "the app in the DMG is not verified")


def case_distribution(source, work):
    identity = "Developer ID Application: Olvaro Software (TEAM123456)"
    result, recorded, root = run(source, work, OLVARO_SIGN_IDENTITY=identity,
                                 OLVARO_NOTARY_PROFILE="olvaro-notary")
    expect(result.returncode == 0, "distribution packaging failed:\n" + result.stdout +
           result.stderr)
    signs = signing_calls(recorded)
    expect(len(signs) == 7, "bundle, nested code and DMG not all signed: %r" % signs)
    for call in signs:
        expect("--sign " + identity in call and "--timestamp" in call, "not Developer ID: " + call)
    expect_inside_out(recorded, signs[:-1])
    nested, product, app, dmg = signs[:4], signs[4], signs[5], signs[6]
    for call in nested + [product, app]:
        expect("--options runtime" in call, "no hardened runtime: " + call)
    expect(re.search(r"--entitlements \S*/src/product_app/Olvaro\.entitlements "
                     r"\S*/Helpers/Olvaro\.app$", product),
           "the product app is signed without its entitlements: " + product)
    expect(all("--entitlements" not in call for call in nested + [dmg]),
           "entitlements on code other than the bundle")
    expect(re.search(r"--entitlements \S*/resources/GetOlvaro\.entitlements \S*/dist/GetOlvaro\.app$",
                     app), "the bundle is signed without the entitlements: " + app)
    dmg_file = "/dist/GetOlvaro-2026.9.5-macos-universal.dmg"
    expect(dmg.endswith(dmg_file), "the DMG is not signed: " + dmg)
    # Apple: notarise and staple the outermost container, after it is signed.
    notary = [call for call in recorded if call.startswith("xcrun ")]
    expect(len(notary) == 3, "notarisation, stapling and its check: %r" % notary)
    submit, staple, validate = notary
    expect(re.match(r"xcrun notarytool submit \S*%s --keychain-profile olvaro-notary --wait "
                    r"--output-format json$"
                    % re.escape(dmg_file), submit), "the DMG is not what is notarised: " + submit)
    expect(staple.startswith("xcrun stapler staple ") and staple.endswith(dmg_file),
           "the ticket is not stapled to the DMG: " + staple)
    expect(validate.startswith("xcrun stapler validate ") and validate.endswith(dmg_file),
           "the stapled ticket is not checked: " + validate)
    order = [recorded.index(call) for call in (dmg, submit, staple)]
    expect(order == sorted(order), "not signed, then notarised, then stapled: %r" % recorded)
    expect(not any(call.startswith("ditto -c") for call in recorded),
           "the app is still sent to the notary on its own")
    spctl = [call for call in recorded if call.startswith("spctl ")]
    expect(any(call.startswith("spctl --assess --type execute") and call.endswith("/GetOlvaro.app")
               for call in spctl), "no Gatekeeper assessment of the app: %r" % spctl)
    expect(any(call.startswith("spctl --assess --type open --context context:primary-signature")
               and call.endswith(dmg_file) for call in spctl),
           "no Gatekeeper assessment of the DMG: %r" % spctl)


def case_notary_verdicts(source, work):
    # notarytool exits 0 with any verdict; only "Accepted" goes on to stapling.
    identity = "Developer ID Application: Olvaro Software (TEAM123456)"
    for name, env, accepted in (("accepted", {"FAKE_NOTARY_STATUS": "Accepted"}, True),
                                ("invalid", {"FAKE_NOTARY_STATUS": "Invalid"}, False),
                                ("rejected", {"FAKE_NOTARY_STATUS": "Rejected"}, False),
                                ("no verdict", {"FAKE_NOTARY_EXIT": "69"}, False)):
        result, recorded, _ = run(source, os.path.join(work, name.replace(" ", "_")),
                                  OLVARO_SIGN_IDENTITY=identity,
                                  OLVARO_NOTARY_PROFILE="olvaro-notary", **env)
        stapled = any(call.startswith("xcrun stapler staple ") for call in recorded)
        expect((result.returncode == 0) == accepted, "%s: exit %d\n%s" % (name, result.returncode,
                                                                          result.stderr))
        expect(stapled == accepted, "%s: stapled %r" % (name, stapled))
        if accepted:
            continue
        expect(printed_steps(result)[-1] == "Notarisieren", "%s: it stopped at %r"
               % (name, printed_steps(result)))
        if "FAKE_NOTARY_STATUS" in env:
            logs = [call for call in recorded if call.startswith("xcrun notarytool log ")]
            expect(logs == ["xcrun notarytool log 2efe2717-52ef-43a5-96dc-0797e4ca1041 "
                            "--keychain-profile olvaro-notary"], "%s: Apple's log not asked for: %r"
                   % (name, logs))
            expect("not signed with a valid Developer ID" in result.stderr,
                   "%s: Apple's log not shown: %r" % (name, result.stderr))
            expect("abgelehnt (Status %s)" % env["FAKE_NOTARY_STATUS"] in result.stderr,
                   "%s: no line that the DMG was rejected: %r" % (name, result.stderr))
        else:
            expect("HTTP status code: 401" in result.stderr, "%s: notarytool's failure not shown: %r"
                   % (name, result.stderr))


def case_long_entitlements_display(source, work):
    # The display goes on after the entitlement; a check that stops reading at the match must not
    # fail because codesign could not write the rest.
    result, _, _ = run(source, work, OLVARO_SIGN_IDENTITY="Developer ID Application: X (T)",
                       OLVARO_NOTARY_PROFILE="olvaro-notary", FAKE_CODESIGN_LONG_DISPLAY="1")
    expect(result.returncode == 0, "a long entitlements display failed the check:\n"
           + result.stderr[-2000:])


def expect_inside_out(recorded, signs):
    """The libraries, then the product app, then the launcher; then both verified."""
    product = [call for call in signs if call.endswith("/Helpers/Olvaro.app")]
    expect(len(product) == 1, "the product app is not signed once: %r" % signs)
    expect(signs[-2:] == [product[0], signs[-1]] and signs[-1].endswith("/dist/GetOlvaro.app"),
           "not signed inside out (libraries, product app, launcher): %r" % signs)
    verified = [call for call in recorded if call.startswith("codesign --verify --deep --strict")]
    expect(len(verified) >= 2 and verified[0].endswith("/dist/GetOlvaro.app/Contents/Helpers/Olvaro.app")
           and verified[1].endswith("/dist/GetOlvaro.app"),
           "the product app and the launcher are not both verified: %r" % verified)
    expect(recorded.index(verified[0]) > recorded.index(signs[-1]), "verified before signing")


def case_without_product_app(source, work):
    result, recorded, _ = run(source, work, FAKE_NO_PRODUCT_APP="1")
    expect(result.returncode != 0 and "Olvaro.app" in result.stderr,
           "a bundle without the product app went through: %r" % result.stderr)
    expect(not signing_calls(recorded), "it signed")


def case_without_qt_german(source, work):
    os.environ["FAKE_NO_QT_GERMAN"] = "1"
    result, recorded, _ = run(source, work)
    expect(result.returncode != 0 and "qttranslations" in result.stderr,
           "a bundle without the toolkit's German texts went through: %r" % result.stderr)
    expect(not signing_calls(recorded), "it signed")


def case_half_signing_settings(source, work):
    result, recorded, _ = run(source, work, OLVARO_SIGN_IDENTITY="Developer ID Application: X")
    expect(result.returncode != 0 and "OLVARO_NOTARY_PROFILE" in result.stderr,
           "one signing setting alone is not refused: %r" % result.stderr)
    expect(not any(call.startswith("cmake") for call in recorded), "it built first")


def case_library_from_homebrew(source, work):
    result, recorded, _ = run(source, work,
                              FAKE_LIBZIP_DEP=BREW + "/opt/zstd/lib/libzstd.1.dylib")
    expect(result.returncode != 0, "a library pointing into Homebrew went through")
    expect("libzip.5.dylib" in result.stderr, "the message does not name the library: %r"
           % result.stderr)
    expect(printed_steps(result)[-1] == "Verweise pruefen", "it stopped at %r"
           % printed_steps(result))
    expect(not signing_calls(recorded), "it signed")


def finished_minimum(root):
    with open(os.path.join(root, "dist", "GetOlvaro.app", "Contents", "Info.plist"), "rb") as f:
        return plistlib.load(f)["LSMinimumSystemVersion"]


def case_minimum_from_every_macho(source, work):
    # The highest minimum of all Mach-O files after macdeployqt is the bundle's, whatever the
    # build's own.
    for env, expected in (({}, "13.0"),
                          ({"FAKE_BUILD_MINOS": "12.0", "FAKE_LIBZIP_MINOS": "12.4"}, "12.4"),
                          ({"FAKE_BUILD_MINOS": "11.0", "FAKE_LIBZIP_MINOS": "11.0"}, "12.0")):
        case_work = os.path.join(work, expected)
        result, recorded, root = run(source, case_work, **env)
        expect(result.returncode == 0, "%r: packaging failed:\n%s%s"
               % (env, result.stdout, result.stderr))
        expect(finished_minimum(root) == expected, "%r: LSMinimumSystemVersion %r, not %s"
               % (env, finished_minimum(root), expected))
        written = [i for i, call in enumerate(recorded)
                   if call.startswith("PlistBuddy -c Set :LSMinimumSystemVersion")]
        first_sign = recorded.index(signing_calls(recorded)[0])
        expect(written and written[-1] < first_sign, "the minimum is not written before signing")


def case_refuses_thin_or_newer(source, work):
    # Any Mach-O file without both architectures or needing more than macOS 13.0 stops the
    # packaging before signing, named.
    for name, env, named in (
            ("libzip arm64 only", {"FAKE_LIBZIP_ARCHS": "arm64"}, "Frameworks/libzip.5.dylib"),
            ("cocoa x86_64 only", {"FAKE_COCOA_ARCHS": "x86_64"}, "platforms/libqcocoa.dylib"),
            ("the build thin", {"FAKE_BUILD_ARCHS": "arm64"}, "/dist/GetOlvaro.app/Contents/"),
            ("cocoa needs 14.0", {"FAKE_COCOA_MINOS": "14.0"}, "platforms/libqcocoa.dylib"),
            ("libzip needs 13.0.1", {"FAKE_LIBZIP_MINOS": "13.0.1"}, "Frameworks/libzip.5.dylib"),
            ("libzip's x86_64 slice needs 14.0", {"FAKE_LIBZIP_SLICE": "MINOS@x86_64 14.0"},
             "Frameworks/libzip.5.dylib")):
        result, recorded, root = run(source, os.path.join(work, name.replace(" ", "_")), **env)
        expect(result.returncode != 0, "%s: packed" % name)
        expect(named in result.stderr, "%s: the file is not named: %r" % (name, result.stderr))
        expect(printed_steps(result)[-1] == "Architekturen pruefen", "%s: it stopped at %r"
               % (name, printed_steps(result)))
        expect(not signing_calls(recorded), "%s: it signed" % name)
        expect(not any(f.endswith(".dmg") for f in os.listdir(os.path.join(root, "dist"))),
               "%s: a DMG was made" % name)


def case_hdiutil_busy(source, work):
    # Twice "Resource busy", then it works (no pause between the tries here).
    result, recorded, _ = run(source, os.path.join(work, "busy"), FAKE_HDIUTIL_FAILURES="2",
                              FAKE_HDIUTIL_ERROR="Resource busy", OLVARO_HDIUTIL_PAUSE="0")
    expect(result.returncode == 0, "packaging gave up on a busy hdiutil:\n" + result.stderr)
    creates = [call for call in recorded if call.startswith("hdiutil create")]
    expect(len(creates) == 3, "hdiutil create not tried again: %r" % creates)
    # Any other failure stops at once.
    result, recorded, _ = run(source, os.path.join(work, "other"), FAKE_HDIUTIL_FAILURES="1",
                              FAKE_HDIUTIL_ERROR="No space left on device")
    expect(result.returncode != 0, "a failing hdiutil went through")
    expect("No space left on device" in result.stderr, "the failure is not shown: %r"
           % result.stderr)
    expect(len([call for call in recorded if call.startswith("hdiutil ")]) == 1,
           "a failure other than a busy resource was tried again")


def case_loaded_images(source, work):
    app = "/Users/runner/Applications/GetOlvaro.app"
    module = "dyld[501]: %s/Contents/PlugIns/libolvaro_ui.dylib" % app
    widgets = "/Versions/A/QtWidgets"
    cases = (
        ("Frameworks", [module, "dyld[501]: %s/Contents/Frameworks/QtWidgets.framework%s"
                        % (app, widgets)], True),
        ("PlugIns/../Frameworks", [module, "dyld[501]: %s/Contents/PlugIns/../Frameworks/"
                                   "QtWidgets.framework%s" % (app, widgets)], True),
        ("Qt from Homebrew", [module, "dyld[501]: %s/Contents/Frameworks/QtWidgets.framework%s"
                              % (app, widgets), "dyld[501]: %s/opt/qtbase/lib/QtGui.framework"
                              "/Versions/A/QtGui" % BREW], False),
        ("no module", ["dyld[501]: %s/Contents/Frameworks/QtWidgets.framework%s"
                       % (app, widgets)], False),
        ("Qt elsewhere", [module, "dyld[501]: /tmp/QtWidgets.framework%s" % widgets], False),
    )
    for name, lines, passes in cases:
        images = os.path.join(work, "images.txt")
        with open(images, "w") as f:
            f.write("\n".join(["dyld[501]: /usr/lib/libSystem.B.dylib"] + lines) + "\n")
        result = subprocess.run([os.path.join(source, "scripts/check-loaded-images.sh"), app,
                                 images, BREW], capture_output=True, text=True)
        expect((result.returncode == 0) == passes, "%s: exit %d\n%s" % (name, result.returncode,
                                                                       result.stderr))


if __name__ == "__main__":
    run_case(globals())
