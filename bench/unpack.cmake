# Unpacking a large setup package, against Info-ZIP unzip; also the installer's peak memory.
add_executable(unpack_bench ${CMAKE_CURRENT_LIST_DIR}/unpack_bench.cpp)
target_link_libraries(unpack_bench PRIVATE olvaro_install)
