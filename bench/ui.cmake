# The login window's start-up time and the CPU share of the orb animation (not run by ctest).
add_executable(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui_startup.cpp)
target_link_libraries(ui_bench PRIVATE olvaro_ui olvaro_server)
olvaro_place_resources(ui_bench)
