# The lowest macOS a bundle runs on is the highest minimum of the code inside it: the Qt release's
# own floor, and the minimum each library binary was built for (Homebrew builds its bottles for the
# macOS they are poured on, often above Qt's floor).

# "14" -> "14.0"; "13.3.1" stays.
function(olvaro_normalise_macos_version out version)
  if(version MATCHES "^[0-9]+$")
    set(version "${version}.0")
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# The highest minimum macOS named in the text of `otool -l` (LC_BUILD_VERSION "minos", or the
# older LC_VERSION_MIN_MACOSX "version"); empty when the text names none.
function(olvaro_minimum_in_load_commands out text)
  set(highest "")
  string(REGEX MATCHALL "\n *minos [0-9.]+" build_versions "${text}")
  string(REGEX MATCHALL "cmd LC_VERSION_MIN_MACOSX\n[^\n]*\n *version [0-9.]+" old_versions
         "${text}")
  foreach(entry IN LISTS build_versions old_versions)
    string(REGEX MATCH "[0-9.]+$" version "${entry}")
    olvaro_normalise_macos_version(version "${version}")
    if(highest STREQUAL "" OR version VERSION_GREATER highest)
      set(highest "${version}")
    endif()
  endforeach()
  set(${out} "${highest}" PARENT_SCOPE)
endfunction()

# The highest of FLOOR and the minimum macOS of each given binary, read with otool.
function(olvaro_macos_minimum out floor)
  olvaro_normalise_macos_version(highest "${floor}")
  foreach(binary IN LISTS ARGN)
    execute_process(COMMAND otool -l "${binary}" OUTPUT_VARIABLE text RESULT_VARIABLE failed
                    ERROR_QUIET)
    if(failed)
      message(FATAL_ERROR "otool -l ${binary} failed")
    endif()
    olvaro_minimum_in_load_commands(version "${text}")
    if(version VERSION_GREATER highest)
      set(highest "${version}")
    endif()
  endforeach()
  set(${out} "${highest}" PARENT_SCOPE)
endfunction()

# The deployment target given by hand: the cache's value before the first project(), unless it is
# the default that CMake itself put there on an earlier configure (before 4.0 CMake fills in the
# host's macOS during project()); that default is nobody's choice.
function(olvaro_given_deployment_target out cached cmake_default)
  if(cached STREQUAL cmake_default)
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "${cached}" PARENT_SCOPE)
  endif()
endfunction()
