# A returning user's start, against a bare python3 and against the floor: libcurl alone making
# the same two requests.
add_executable(start_floor ${CMAKE_CURRENT_LIST_DIR}/start_floor.cpp)
target_link_libraries(start_floor PRIVATE CURL::libcurl)

add_executable(start_bench ${CMAKE_CURRENT_LIST_DIR}/start_bench.cpp)
target_link_libraries(start_bench PRIVATE olvaro_server olvaro_devservice)
target_compile_definitions(start_bench PRIVATE OLVARO_LAUNCHER="$<TARGET_FILE:GetOlvaro>"
                                               START_FLOOR="$<TARGET_FILE:start_floor>")
add_dependencies(start_bench GetOlvaro olvaro_ui_module start_floor)

# How late past its limit a request fails in each kind of silence.
add_executable(start_limits ${CMAKE_CURRENT_LIST_DIR}/start_limits.cpp)
target_link_libraries(start_limits PRIVATE olvaro_server olvaro_test_support)
add_executable(start_limits_old_curl ${CMAKE_CURRENT_LIST_DIR}/start_limits.cpp)
target_link_libraries(start_limits_old_curl PRIVATE olvaro_server_old_curl olvaro_test_support)

# The launcher once more, with trust settings that stand in for a Mac's: the returning start with
# a store built from the default roots and added ones.
add_executable(start_trust_launcher ${PROJECT_SOURCE_DIR}/src/olvaro_launcher_mac.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/trust_settings_stand_in.cpp)
target_link_libraries(start_trust_launcher PRIVATE olvaro_setup olvaro_product_start
                                                   ${CMAKE_DL_LIBS})
target_compile_definitions(start_bench PRIVATE
                           TRUST_LAUNCHER="$<TARGET_FILE:start_trust_launcher>")
add_dependencies(start_bench start_trust_launcher)
