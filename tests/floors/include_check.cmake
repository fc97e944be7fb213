cmake_minimum_required(VERSION 3.25)
# Each floor's sources include headers of their own floor and of the floors below it only, and
# none of Qt's.
set(_below
    "state:state"
    "process:process state"
    "install:install process state"
    "product_start:product_start process state"
    "server:server state"
    "setup:setup install product_start server state"
    "product_app:product_app product_start process state")
set(_failed "")
foreach(_row IN LISTS _below)
  string(REPLACE ":" ";" _row "${_row}")
  list(GET _row 0 _floor)
  list(GET _row 1 _allowed)
  separate_arguments(_allowed)
  file(GLOB_RECURSE _sources ${SOURCE_DIR}/src/${_floor}/*.h ${SOURCE_DIR}/src/${_floor}/*.cpp
       ${SOURCE_DIR}/src/${_floor}/*.mm)
  foreach(_source IN LISTS _sources)
    file(STRINGS ${_source} _includes REGEX "^#(include|import) (\"[a-z_]+/|<Q)")
    foreach(_include IN LISTS _includes)
      string(REGEX REPLACE "^#[a-z]+ \"([a-z_]+)/.*" "\\1" _folder "${_include}")
      if(NOT _folder IN_LIST _allowed)
        file(RELATIVE_PATH _name ${SOURCE_DIR} ${_source})
        list(APPEND _failed "${_name}: ${_include}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_failed)
  list(JOIN _failed "\n" _failed)
  message(FATAL_ERROR "includes of a floor not below:\n${_failed}")
endif()
