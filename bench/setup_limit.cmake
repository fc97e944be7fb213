# How late past its limit the setup script is killed.
add_executable(setup_limit_bench ${CMAKE_CURRENT_LIST_DIR}/setup_limit_bench.cpp)
target_link_libraries(setup_limit_bench PRIVATE olvaro_install)
