#!/usr/bin/env python3
"""Runs scripts/build-bundle-libs.sh against stand-ins of curl and cmake.

The stand-in curl serves small archives made here in place of the released ones; shasum and tar
are the system's. Usage: bundle_libs_test.py CASE SOURCE_DIR WORK_DIR
"""

import hashlib
import io
import os
import re
import shutil
import subprocess
import tarfile

from checks import expect, run_case

TOOLS = {
    "uname": 'case "$1" in -s) echo Darwin ;; *) echo arm64 ;; esac\n',
    "curl": """
while [ $# -gt 0 ]; do
  case "$1" in -o) out="$2"; shift ;; http*) url="$1" ;; esac
  shift
done
cp "$FAKE/served/$(basename "$url")" "$out"
""",
    "cmake": "",
}

ENTRY = re.compile(r'^  "(\S+) (\S+) (\S+) ([0-9a-f]+)"$', re.M)


def pinned(script):
    return ENTRY.findall(script)


def archive(name):
    """A .tar.xz with one top folder, as the releases are made."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w:xz") as tar:
        content = ("stand-in source of %s\n" % name).encode()
        info = tarfile.TarInfo("%s-src/CMakeLists.txt" % name)
        info.size = len(content)
        tar.addfile(info, io.BytesIO(content))
    return data.getvalue()


def run(source, work, trusted):
    """The script with the archives of the names in trusted pinned to their stand-ins' SHA-256."""
    root = os.path.join(work, "root")
    os.makedirs(os.path.join(root, "scripts"))
    with open(os.path.join(source, "scripts/build-bundle-libs.sh")) as f:
        script = f.read()
    fake = os.path.join(work, "fake")
    os.makedirs(os.path.join(fake, "served"))
    os.makedirs(os.path.join(fake, "bin"))
    for name, _, url, sha256 in pinned(script):
        content = archive(name)
        with open(os.path.join(fake, "served", os.path.basename(url)), "wb") as f:
            f.write(content)
        if name in trusted:
            script = script.replace(sha256, hashlib.sha256(content).hexdigest())
    path = os.path.join(root, "scripts", "build-bundle-libs.sh")
    with open(path, "w") as f:
        f.write(script)
    os.chmod(path, 0o755)
    calls = os.path.join(work, "calls")
    for name, body in TOOLS.items():
        tool = os.path.join(fake, "bin", name)
        with open(tool, "w") as f:
            f.write('#!/bin/bash\nprintf "%%s\\n" "%s $*" >> "%s"\n%s' % (name, calls, body))
        os.chmod(tool, 0o755)
    environment = {key: value for key, value in os.environ.items() if not key.startswith("OLVARO_")}
    environment.update(PATH=os.path.join(fake, "bin") + ":" + os.environ["PATH"], FAKE=fake)
    result = subprocess.run([path], env=environment, capture_output=True, text=True)
    recorded = open(calls).read().splitlines() if os.path.exists(calls) else []
    return result, recorded, root


def case_pinned_archives(source, work):
    with open(os.path.join(source, "scripts/build-bundle-libs.sh")) as f:
        entries = pinned(f.read())
    expect(sorted(name for name, *_ in entries) == ["libzip", "nlohmann_json"],
           "not libzip and nlohmann/json pinned: %r" % entries)
    for name, version, url, sha256 in entries:
        expect(url.startswith("https://") and "/v%s/" % version in url,
               "%s: the address does not name release %s: %s" % (name, version, url))
        expect(len(sha256) == 64, "%s: no SHA-256: %s" % (name, sha256))

    result, recorded, root = run(source, work, {"libzip", "nlohmann_json"})
    expect(result.returncode == 0, "building the pinned archives failed:\n" + result.stderr)
    fetched = [call.split()[-1] for call in recorded if call.startswith("curl ")]
    expect(fetched == [url for _, _, url, _ in entries], "fetched %r" % fetched)
    configures = [call for call in recorded if call.startswith("cmake -S ")]
    expect(len(configures) == 2, "configured %r" % configures)
    for call in configures:
        for argument in ("-DCMAKE_OSX_ARCHITECTURES=arm64;x86_64", "-DCMAKE_OSX_DEPLOYMENT_TARGET=13.0",
                         "-DCMAKE_IGNORE_PREFIX_PATH=/opt/homebrew;/usr/local"):
            expect(argument in call.split(), "without %s: %s" % (argument, call))
    libzip = configures[0].split()
    expect("/source/libzip " in configures[0] + " ", "libzip is not built first: %s" % configures[0])
    for argument in ("BUILD_SHARED_LIBS=ON", "CMAKE_SKIP_INSTALL_RPATH=ON", "ENABLE_BZIP2=OFF", "ENABLE_LZMA=OFF",
                     "ENABLE_ZSTD=OFF", "ENABLE_OPENSSL=OFF", "ENABLE_GNUTLS=OFF",
                     "ENABLE_MBEDTLS=OFF", "ENABLE_COMMONCRYPTO=OFF"):
        expect("-D" + argument in libzip, "libzip without %s: %s" % (argument, configures[0]))
    unpacked = os.path.join(root, "build-deps", "source", "libzip", "CMakeLists.txt")
    expect(open(unpacked).read() == "stand-in source of libzip\n", "libzip's source not unpacked")


def case_checksum_mismatch(source, work):
    # An archive whose SHA-256 is not the pinned one stops the script before anything is built,
    # also when an earlier archive was right; it is named and not kept.
    for trusted, refused in ((set(), "libzip-1.11.4.tar.xz"),
                             ({"libzip"}, "nlohmann_json-3.11.3.tar.xz")):
        result, recorded, root = run(source, os.path.join(work, refused), trusted)
        expect(result.returncode != 0, "%s went through" % refused)
        expect(refused in result.stderr and "SHA-256" in result.stderr,
               "the refusal does not name %s: %r" % (refused, result.stderr))
        expect(not any(call.startswith("cmake") for call in recorded), "%s: built %r"
               % (refused, recorded))
        expect(not os.path.exists(os.path.join(root, "build-deps", "archives", refused)),
               "%s is kept" % refused)
        shutil.rmtree(os.path.join(work, refused))


def case_refuses_off_mac(source, work):
    result = subprocess.run([os.path.join(source, "scripts/build-bundle-libs.sh")],
                            capture_output=True, text=True)
    expect(result.returncode != 0 and "nur auf einem Mac" in result.stderr,
           "it went on on %s: %r" % (os.uname().sysname, result.stderr))
    expect(not os.path.exists(os.path.join(source, "build-deps")), "it made build-deps")


if __name__ == "__main__":
    run_case(globals())
