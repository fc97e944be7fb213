# The login window's start-up time and the CPU share of the orb animation (not run by ctest).
add_executable(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui_startup.cpp)
target_link_libraries(ui_bench PRIVATE olvaro_ui olvaro_setup olvaro_product_start)
olvaro_place_resources(ui_bench)

# The timings the user sees: the setup window's end after the final text, the orb's pace.
add_executable(ui_timings ${CMAKE_CURRENT_LIST_DIR}/ui_timings.cpp)
target_link_libraries(ui_timings PRIVATE olvaro_ui olvaro_setup olvaro_product_start
                                         olvaro_widget_test_support)
olvaro_place_resources(ui_timings)
