# The launcher's peak memory while a setup script prints 200 MB, against one that prints nothing.
add_executable(setup_output_bench ${CMAKE_CURRENT_LIST_DIR}/setup_output_bench.cpp)
target_link_libraries(setup_output_bench PRIVATE olvaro_install)
