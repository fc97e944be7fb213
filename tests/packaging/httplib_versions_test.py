#!/usr/bin/env python3
"""Compiles the stand-in service with -Werror against a cpp-httplib release found as Homebrew
installs it: a CMake package (httplibConfig.cmake) and no pkg-config file. The project is configured
as a Mac's build would be; the service's source is then compiled with its own command line from
that build, syntax only (what the compiler reports is the same; no code is made).

Usage: httplib_versions_test.py VERSION HEADERS_DIR SOURCE_DIR WORK_DIR CXX_COMPILER
HEADERS_DIR holds VERSION/httplib.h. Exit 0: passed; 77: the headers are not on this machine.
"""

import json
import os
import shlex
import shutil
import subprocess
import sys

SKIPPED = 77

PACKAGE = """\
# As cpp-httplib's own CMake install writes it for a header-only build with OpenSSL.
set(httplib_VERSION {version})
include(CMakeFindDependencyMacro)
find_dependency(OpenSSL 3)
add_library(httplib::httplib INTERFACE IMPORTED)
set_target_properties(httplib::httplib PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "{include}"
  INTERFACE_COMPILE_DEFINITIONS CPPHTTPLIB_OPENSSL_SUPPORT
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto")
set(httplib_FOUND TRUE)
"""


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def pkg_config_dir_without_httplib(work):
    """A pkg-config search path that holds libzip.pc and no cpp-httplib.pc."""
    folder = os.path.join(work, "pkgconfig")
    os.makedirs(folder)
    found = subprocess.run(["pkg-config", "--variable=pcfiledir", "libzip"], capture_output=True,
                           text=True, check=True).stdout.strip()
    shutil.copy(os.path.join(found, "libzip.pc"), folder)
    return folder


def service_compile(build, deps):
    """The build's command line for devservice/service.cpp, syntax only, its headers listed in deps."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entry = next(e for e in json.load(f) if e["file"].endswith("devservice/service.cpp"))
    words = shlex.split(entry["command"])
    command = []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-MF", "-MT"):
            skip = True
        elif word not in ("-c", "-MD"):
            command.append(word)
    return command + ["-fsyntax-only", "-MD", "-MF", deps]


def main(version, headers, source, work, compiler):
    include = os.path.join(headers, version)
    if not os.path.isfile(os.path.join(include, "httplib.h")):
        print("SKIPPED: %s/httplib.h is not on this machine (OLVARO_THIRD_PARTY_DIR); the stand-in's "
              "build against cpp-httplib %s is not checked here" % (include, version))
        return SKIPPED
    prefix = os.path.join(work, "prefix")
    package = os.path.join(prefix, "lib", "cmake", "httplib")
    os.makedirs(package)
    with open(os.path.join(package, "httplibConfig.cmake"), "w") as f:
        f.write(PACKAGE.format(version=version, include=include))
    build = os.path.join(work, "build")
    env = {**os.environ, "PKG_CONFIG_LIBDIR": pkg_config_dir_without_httplib(work),
           "PKG_CONFIG_PATH": ""}
    configured = subprocess.run(
        ["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DCMAKE_CXX_COMPILER=" + compiler, "-DOLVARO_WERROR=ON", "-DOLVARO_TESTS=ON",
         "-DCMAKE_PREFIX_PATH=" + prefix], env=env, capture_output=True, text=True)
    output = configured.stdout + configured.stderr
    if configured.returncode != 0:
        fail("configure failed:\n" + output)
    if "cpp-httplib: CMake package " + package not in output:
        fail("cpp-httplib not taken from the CMake package:\n" + output)
    built = subprocess.run(service_compile(build, os.path.join(work, "service.d")), cwd=build,
                           env=env, capture_output=True, text=True)
    if built.returncode != 0:
        fail("the stand-in service does not compile against cpp-httplib %s:\n%s"
             % (version, built.stdout + built.stderr))
    with open(os.path.join(work, "service.d")) as f:
        if os.path.join(include, "httplib.h") not in f.read():
            fail("service.cpp was not compiled against " + os.path.join(include, "httplib.h"))
    print("cpp-httplib %s: the stand-in service compiles with -Werror" % version)
    return 0


if __name__ == "__main__":
    version, headers, source, work, compiler = sys.argv[1:6]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    code = main(version, headers, source, work, compiler)
    shutil.rmtree(work, ignore_errors=True)
    sys.exit(code)
