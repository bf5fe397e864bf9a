# Helpers of the start-up benchmark (bench/startup): the WebKitGTK floor program and the
# shortcut-to-map timer.
pkg_check_modules(BENCH_DEPS REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 x11 xtst)
add_executable(webkit-floor ${CMAKE_SOURCE_DIR}/bench/webkit_floor.cpp)
target_link_libraries(webkit-floor PRIVATE PkgConfig::BENCH_DEPS)
add_executable(map-latency ${CMAKE_SOURCE_DIR}/bench/map_latency.c)
target_link_libraries(map-latency PRIVATE PkgConfig::BENCH_DEPS)
set_target_properties(webkit-floor map-latency PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
