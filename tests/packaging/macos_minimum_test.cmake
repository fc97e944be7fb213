# cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder> -P macos_minimum_test.cmake
# The minimum macOS of a bundle: the highest of Qt's floor and of each binary's own minimum.
include(${SOURCE_DIR}/cmake/macos_minimum.cmake)

function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    message(SEND_ERROR "${what}: got \"${actual}\", expected \"${expected}\"")
  endif()
endfunction()

# Load commands as `otool -l` prints them.
set(build_version_14 "Load command 9\n      cmd LC_BUILD_VERSION\n  cmdsize 32\n platform 1\n    minos 14.0\n      sdk 14.4\n   ntools 1\n     tool 3\n  version 1053.12\n")
set(build_version_12 "Load command 9\n      cmd LC_BUILD_VERSION\n  cmdsize 32\n platform 1\n    minos 12\n      sdk 13.1\n   ntools 0\n")
set(version_min_10_13 "Load command 8\n      cmd LC_VERSION_MIN_MACOSX\n  cmdsize 16\n  version 10.13\n      sdk 10.14\n")
set(fat_11_and_13 "libz.dylib (architecture x86_64):\nLoad command 9\n      cmd LC_BUILD_VERSION\n  cmdsize 32\n platform 1\n    minos 11.0\n      sdk 14.0\nlibz.dylib (architecture arm64):\nLoad command 9\n      cmd LC_BUILD_VERSION\n  cmdsize 32\n platform 1\n    minos 13.3.1\n      sdk 14.0\n")

olvaro_minimum_in_load_commands(found "${build_version_14}")
expect_equal("LC_BUILD_VERSION" "${found}" "14.0")
olvaro_minimum_in_load_commands(found "${build_version_12}")
expect_equal("a minos without minor version" "${found}" "12.0")
olvaro_minimum_in_load_commands(found "${version_min_10_13}")
expect_equal("LC_VERSION_MIN_MACOSX, whose sdk line is no minimum" "${found}" "10.13")
olvaro_minimum_in_load_commands(found "${fat_11_and_13}")
expect_equal("a universal binary takes its highest slice" "${found}" "13.3.1")
olvaro_minimum_in_load_commands(found "Load command 0\n      cmd LC_SEGMENT_64\n")
expect_equal("no minimum named" "${found}" "")

# olvaro_macos_minimum runs otool on each file: a stand-in otool prints the file's text.
file(MAKE_DIRECTORY ${WORK_DIR}/bin)
file(WRITE ${WORK_DIR}/bin/otool "#!/bin/sh\n[ \"$1\" = -l ] || exit 2\ncat \"$2\"\n")
file(CHMOD ${WORK_DIR}/bin/otool PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{PATH} "${WORK_DIR}/bin:$ENV{PATH}")
file(WRITE ${WORK_DIR}/QtCore "${build_version_14}")
file(WRITE ${WORK_DIR}/libzip.dylib "${build_version_12}")

olvaro_macos_minimum(found 13 ${WORK_DIR}/QtCore ${WORK_DIR}/libzip.dylib)
expect_equal("a Homebrew Qt built above Qt's floor" "${found}" "14.0")
olvaro_macos_minimum(found 15 ${WORK_DIR}/QtCore ${WORK_DIR}/libzip.dylib)
expect_equal("Qt's floor above every binary" "${found}" "15.0")
olvaro_macos_minimum(found "" ${WORK_DIR}/libzip.dylib)
expect_equal("a Qt that names no floor" "${found}" "12.0")

# A deployment target counts as given by hand unless it is the default CMake put into the cache.
olvaro_given_deployment_target(found "" "")
expect_equal("first configure, nothing given" "${found}" "")
olvaro_given_deployment_target(found "15.4" "15.4")
expect_equal("a later configure finds CMake's host default in the cache" "${found}" "")
olvaro_given_deployment_target(found "14.0" "")
expect_equal("given on the first configure" "${found}" "14.0")
olvaro_given_deployment_target(found "13.0" "15.4")
expect_equal("given on a later configure, over CMake's default" "${found}" "13.0")
