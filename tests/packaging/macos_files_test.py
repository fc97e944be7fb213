#!/usr/bin/env python3
"""Checks of the macOS build files that need no Mac.

Usage: macos_files_test.py CASE SOURCE_DIR WORK_DIR
Exit 0: passed; anything else: failed.
"""

import os
import plistlib
import re
import shutil
import subprocess

import yaml

from checks import expect, run_case


def read(source, path):
    with open(os.path.join(source, path), encoding="utf-8") as f:
        return f.read()


def configure(source, work, args=(), env=None):
    build = os.path.join(work, "build")
    shutil.rmtree(build, ignore_errors=True)
    result = subprocess.run(
        ["cmake", "-S", source, "-B", build, "-G", "Ninja", *args],
        env={**os.environ, **(env or {})},
        capture_output=True,
        text=True,
    )
    return result.returncode, result.stdout + result.stderr, build


def pkg_config_dir_without_httplib(work):
    """A pkg-config search path that holds libzip.pc and no cpp-httplib.pc."""
    folder = os.path.join(work, "pkgconfig")
    os.makedirs(folder, exist_ok=True)
    found = subprocess.run(
        ["pkg-config", "--variable=pcfiledir", "libzip"], capture_output=True, text=True
    ).stdout.strip()
    shutil.copy(os.path.join(found, "libzip.pc"), folder)
    return folder


def case_configure_pkg_config(source, work):
    code, out, _ = configure(source, work, ["-DCMAKE_DISABLE_FIND_PACKAGE_httplib=ON"])
    expect(code == 0, "configure with cpp-httplib's pkg-config file failed:\n" + out)
    expect("cpp-httplib: pkg-config" in out, "cpp-httplib not taken from pkg-config:\n" + out)


def case_configure_cmake_package(source, work):
    # A CMake package as Homebrew's cpp-httplib installs it; the pkg-config path has no
    # cpp-httplib.pc.
    package = os.path.join(work, "prefix", "lib", "cmake", "httplib")
    os.makedirs(package, exist_ok=True)
    with open(os.path.join(package, "httplibConfig.cmake"), "w") as f:
        f.write(
            "add_library(httplib::httplib INTERFACE IMPORTED)\n"
            "set_target_properties(httplib::httplib PROPERTIES\n"
            "  INTERFACE_COMPILE_DEFINITIONS CPPHTTPLIB_OPENSSL_SUPPORT)\n"
            "set(httplib_FOUND TRUE)\n"
        )
    pc = pkg_config_dir_without_httplib(work)
    code, out, _ = configure(
        source,
        work,
        ["-DCMAKE_PREFIX_PATH=" + os.path.join(work, "prefix")],
        {"PKG_CONFIG_LIBDIR": pc, "PKG_CONFIG_PATH": ""},
    )
    expect(code == 0, "configure with cpp-httplib's CMake package failed:\n" + out)
    expect(
        "cpp-httplib: CMake package " + package in out,
        "cpp-httplib not taken from the CMake package:\n" + out,
    )


def case_configure_without_httplib(source, work):
    pc = pkg_config_dir_without_httplib(work)
    code, out, _ = configure(
        source,
        work,
        ["-DCMAKE_DISABLE_FIND_PACKAGE_httplib=ON"],
        {"PKG_CONFIG_LIBDIR": pc, "PKG_CONFIG_PATH": ""},
    )
    expect(code != 0, "configure went on without cpp-httplib")
    expect(
        "httplibConfig.cmake" in out and "cpp-httplib.pc" in out,
        "the failure does not name both ways of finding cpp-httplib:\n" + out,
    )


def case_configure_without_x11(source, work):
    code, out, build = configure(source, work, ["-DCMAKE_DISABLE_FIND_PACKAGE_X11=ON"])
    expect(code == 0, "configure without X11 failed:\n" + out)
    expect("End-to-end tests left out" in out, "no message that the e2e tests are left out")
    with open(os.path.join(build, "build.ninja")) as f:
        ninja = f.read()
    expect("road_tests" not in ninja and "fault_tests" not in ninja, "e2e tests still built")
    expect("ui_tests" in ninja, "the other tests went missing too")


def info_plist(source):
    text = read(source, "resources/Info.plist.in")
    return text, plistlib.loads(re.sub(r"\$\{\w+\}", "X", text).encode())


def case_info_plist(source, work):
    text, plist = info_plist(source)
    microphone = plist.get("NSMicrophoneUsageDescription", "")
    expect("Mikrofon" in microphone, "no German microphone usage text: %r" % microphone)
    expect(
        re.search(r"<key>LSMinimumSystemVersion</key>\s*<string>\$\{OLVARO_MACOS_MINIMUM\}</string>",
                  text),
        "LSMinimumSystemVersion is not the minimum the build derives from Qt",
    )


def case_light_appearance(source, work):
    _, plist = info_plist(source)
    expect(plist.get("NSRequiresAquaSystemAppearance") is True, "the light appearance is not required")


def case_entitlements(source, work):
    entitlements = plistlib.loads(read(source, "resources/GetOlvaro.entitlements").encode())
    expect(
        entitlements == {"com.apple.security.device.audio-input": True},
        "the entitlements are not exactly audio-input: %r" % entitlements,
    )


def case_product_app_plist(source, work):
    text = read(source, "src/product_app/Info.plist.in")
    plist = plistlib.loads(re.sub(r"\$\{\w+\}", "X", text).encode())
    expect(plist.get("CFBundleDisplayName") == "Olvaro", "the product app is not shown as Olvaro")
    expect(plist.get("LSUIElement") is True, "the product app would show a Dock icon")
    microphone = plist.get("NSMicrophoneUsageDescription", "")
    expect("Olvaro" in microphone and "Mikrofon" in microphone,
           "no German microphone usage text of Olvaro: %r" % microphone)
    _, launcher = info_plist(source)
    for key in ("CFBundleIdentifier", "CFBundleExecutable", "CFBundlePackageType",
                "LSMinimumSystemVersion", "CFBundleShortVersionString"):
        expect(re.search(r"<key>%s</key>\s*<string>([^<]*)</string>" % key, text).group(1)
               == re.search(r"<key>%s</key>\s*<string>([^<]*)</string>" % key,
                            read(source, "resources/Info.plist.in")).group(1),
               "%s is not made as the launcher's" % key)
    cmake = read(source, "src/product_app/CMakeLists.txt")
    identifier = re.search(r'MACOSX_BUNDLE_GUI_IDENTIFIER "([^"]+)"', cmake).group(1)
    expect(identifier.startswith("de.getolvaro.launcher."),
           "the product app's identifier %r is not under the launcher's" % identifier)
    expect("${CMAKE_BINARY_DIR}/GetOlvaro.app/Contents/Helpers" in cmake,
           "the product app is not built into the launcher's Contents/Helpers")
    entitlements = plistlib.loads(read(source, "src/product_app/Olvaro.entitlements").encode())
    expect(entitlements == {"com.apple.security.device.audio-input": True},
           "the product app's entitlements are not exactly audio-input: %r" % entitlements)


# GitHub's live hosted macOS runner labels and their architectures (macos-14 was retired on
# 2 November 2026).
RUNNER_ARCHITECTURES = {
    "macos-15": "arm64",
    "macos-15-intel": "x86_64",
    "macos-26": "arm64",
    "macos-26-intel": "x86_64",
}


# Qt's long-term releases from 6.8, the first with announcements for assistive technology, on.
QT_LONG_TERM_RELEASES = {(6, 8)}


def workflow(source):
    with open(os.path.join(source, ".github/workflows/macos.yml")) as f:
        return yaml.safe_load(f)


def build_and_trial(document):
    """The job that builds and the job that needs it."""
    jobs = document["jobs"]
    builds = [name for name, job in jobs.items() if "needs" not in job]
    expect(len(builds) == 1 and len(jobs) == 2, "not one build job and one trial job: %r"
           % list(jobs))
    (trial,) = [name for name in jobs if name != builds[0]]
    return builds[0], jobs[builds[0]], trial, jobs[trial]


def runs(steps):
    return "\n".join(step.get("run", "") for step in steps)


def uses(steps, action):
    return [step for step in steps if step.get("uses", "").startswith(action + "@")]


def without_comments(text):
    return "\n".join(line for line in text.splitlines() if not line.lstrip().startswith("#"))


def case_workflow(source, work):
    document = workflow(source)
    expect(isinstance(document, dict) and "jobs" in document, "the workflow has no jobs")
    # YAML 1.1 reads the key "on" as true.
    triggers = document.get("on", document.get(True))
    expect(triggers and "push" in triggers, "the workflow does not run on every push")
    build_name, build, trial_name, trial = build_and_trial(document)
    steps = build["steps"] + trial["steps"]

    # The build job: on a live runner, Qt's own binaries of a long-term release 6.8 or newer,
    # pinned together with the action that installs them, and the German catalogue.
    expect(build["runs-on"] in RUNNER_ARCHITECTURES, "the build job runs on %r" % build["runs-on"])
    (qt,) = uses(build["steps"], "jurplel/install-qt-action")
    expect(re.fullmatch(r"jurplel/install-qt-action@[0-9a-f]{40}", qt["uses"]),
           "install-qt-action is not pinned to a commit: " + qt["uses"])
    version = str(qt["with"]["version"])
    expect(re.fullmatch(r"\d+\.\d+\.\d+", version), "Qt's version is not exact: " + version)
    major, minor, _ = map(int, version.split("."))
    expect((major, minor) in QT_LONG_TERM_RELEASES,
           "Qt %s is no long-term release of 6.8 or newer" % version)
    archives = qt["with"].get("archives", "").split()
    expect(not archives or {"qtbase", "qttranslations"} <= set(archives),
           "Qt's archives leave out qtbase or the German catalogue: %r" % archives)

    # Then the bundle's libraries, checked against their checksums, then the package, all
    # without Homebrew; no step overrides the architectures or the deployment target.
    names = [step.get("run", "") for step in build["steps"]]
    order = [build["steps"].index(qt)]
    for script in ("./scripts/build-bundle-libs.sh", "./scripts/package-macos.sh"):
        found = [i for i, run in enumerate(names) if run.strip() == script]
        expect(len(found) == 1, "the build job does not run %s once" % script)
        order.append(found[0])
    expect(order == sorted(order), "not Qt, then the libraries, then the package: %r" % order)
    release = build["steps"][order[0]:]
    expect("brew" not in runs(release) and "brew" not in str([s.get("env") for s in release]),
           "a release step uses Homebrew")
    for script in ("scripts/build-bundle-libs.sh", "scripts/package-macos.sh"):
        expect(not re.search(r"\bbrew\b", without_comments(read(source, script))),
               script + " calls Homebrew")
    text = read(source, ".github/workflows/macos.yml")
    expect("MACOSX_DEPLOYMENT_TARGET" not in text and "CMAKE_OSX_" not in text,
           "the workflow overrides the scripts' architectures or deployment target")
    (upload,) = uses(build["steps"], "actions/upload-artifact")
    expect(upload["with"]["path"].endswith("-macos-universal.dmg"), "the universal DMG is not kept")
    expect(order[-1] < build["steps"].index(upload), "the DMG is uploaded before it is made")

    # The trial jobs: each kind of Mac, the build job's DMG, no Homebrew, no build tree.
    needs = trial["needs"]
    expect(build_name in (needs if isinstance(needs, list) else [needs]),
           "the trial job does not need the build job")
    matrix = trial["strategy"]["matrix"]["include"]
    runners = [entry["runner"] for entry in matrix]
    expect(sorted(runners) == ["macos-15", "macos-15-intel", "macos-26"],
           "the trials run on %r" % runners)
    for entry in matrix:
        expect(RUNNER_ARCHITECTURES[entry["runner"]] == entry["architecture"],
               "runner %s is not %s" % (entry["runner"], entry["architecture"]))
    expect(trial["runs-on"] == "${{ matrix.runner }}", "the trial does not run on the matrix runner")
    (download,) = uses(trial["steps"], "actions/download-artifact")
    expect(download["with"]["name"] == upload["with"]["name"],
           "the trial downloads %r, the build keeps %r" % (download["with"]["name"],
                                                            upload["with"]["name"]))
    trial_runs = runs(trial["steps"])
    for refused in (r"\bbrew\b", r"setup-deps", r"\bbuild/"):
        expect(not re.search(refused, without_comments(trial_runs)), "a trial step uses " + refused)
    expect(not any("homebrew" in step.get("uses", "").lower() for step in trial["steps"]),
           "a trial step uses a Homebrew action")
    expect("sysctl -n sysctl.proc_translated" in trial_runs and
           '"$(uname -m)" = "${{ matrix.architecture }}"' in trial_runs,
           "the trial does not check the architecture that runs")
    expect(trial["steps"].index(download) < min(
        i for i, step in enumerate(trial["steps"]) if "GetOlvaro-*-macos-universal.dmg" in
        step.get("run", "")), "the DMG is opened before it is downloaded")

    # Every script of the tree that a step runs is there and can be run.
    for script in sorted(set(re.findall(r"\./(scripts/[\w.-]+)", runs(steps)))):
        path = os.path.join(source, script)
        expect(os.path.isfile(path) and os.access(path, os.X_OK),
               "the workflow runs %s, which is missing or not executable" % script)
    for step in steps:
        if "run" in step:
            name = step["name"]
            checked = subprocess.run(["bash", "-n"], input=step["run"], text=True,
                                     capture_output=True)
            expect(checked.returncode == 0, "step %r is no valid bash:\n%s" % (name, checked.stderr))
            # GitHub's expressions are replaced before the shell sees the script.
            script = re.sub(r"\$\{\{[^}]*\}\}", "expression", step["run"])
            checked = subprocess.run(["shellcheck", "--shell=bash", "-"], input=script, text=True,
                                     capture_output=True)
            expect(checked.returncode == 0, "shellcheck on step %r:\n%s" % (name, checked.stdout))


def numbered_names(markdown, heading):
    match = re.search(r"^%s\n(.*?)(?=^#{2,3} |\Z)" % re.escape(heading), markdown, re.M | re.S)
    expect(match, "docs/macos.md has no section " + heading)
    return re.findall(r"^\d+\. `([^`]+)`", match.group(1), re.M)


def case_steps_agree(source, work):
    docs = read(source, "docs/macos.md")
    script_steps = re.findall(r'^step "([^"]+)"$', read(source, "scripts/package-macos.sh"), re.M)
    expect(len(script_steps) >= 5, "package-macos.sh names too few steps: %r" % script_steps)
    expect(
        numbered_names(docs, "## Packaging") == script_steps,
        "docs/macos.md and package-macos.sh name different steps:\n%r\n%r"
        % (numbered_names(docs, "## Packaging"), script_steps),
    )
    _, build, _, trial = build_and_trial(workflow(source))
    for heading, job in (("### The build job", build), ("### The trial jobs", trial)):
        workflow_steps = [step["name"] for step in job["steps"]]
        expect(
            numbered_names(docs, heading) == workflow_steps,
            "docs/macos.md (%s) and the workflow name different steps:\n%r\n%r"
            % (heading, numbered_names(docs, heading), workflow_steps),
        )


def case_package_refuses_off_mac(source, work):
    # Stand-ins of the build and packaging tools record any call.
    tools = os.path.join(work, "bin")
    os.makedirs(tools, exist_ok=True)
    calls = os.path.join(work, "calls")
    for tool in ("cmake", "brew", "macdeployqt", "codesign", "hdiutil", "xcrun", "ditto", "otool"):
        path = os.path.join(tools, tool)
        with open(path, "w") as f:
            f.write('#!/bin/sh\necho "%s $*" >> "%s"\n' % (tool, calls))
        os.chmod(path, 0o755)
    result = subprocess.run(
        [os.path.join(source, "scripts/package-macos.sh")],
        env={**os.environ, "PATH": tools + ":" + os.environ["PATH"]},
        capture_output=True,
        text=True,
    )
    expect(result.returncode != 0, "package-macos.sh went on on " + os.uname().sysname)
    expect("nur auf einem Mac" in result.stderr and os.uname().sysname in result.stderr,
           "no clear message: %r" % result.stderr)
    expect(result.stdout == "", "it printed steps: %r" % result.stdout)
    expect(not os.path.exists(calls), "it ran tools before stopping")


def case_homebrew_line(source, work):
    listed = re.search(r"formulae=\(([^)]*)\)", read(source, "scripts/setup-deps.sh"))
    expect(listed, "setup-deps.sh has no list of Homebrew formulae")
    formulae = listed.group(1).split()
    expect("curl" not in formulae, "the Mac build links the system's libcurl")
    for document in ("README.md", "docs/macos.md"):
        line = re.search(r"brew install ([^`]*)`", read(source, document).replace("\n", " "))
        expect(line, document + " has no Homebrew line")
        expect(line.group(1).split() == formulae,
               "%s installs %r, setup-deps.sh %r" % (document, line.group(1).split(), formulae))


def case_scripts_parse(source, work):
    folder = os.path.join(source, "scripts")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".sh"):
            checked = subprocess.run(["bash", "-n", os.path.join(folder, name)],
                                     capture_output=True, text=True)
            expect(checked.returncode == 0, name + " is no valid bash:\n" + checked.stderr)


if __name__ == "__main__":
    run_case(globals())
