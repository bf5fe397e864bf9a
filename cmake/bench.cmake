# Helpers of the start-up and toggle benchmarks (bench/startup, bench/toggle): the WebKitGTK
# floor program, the bare-window toggle floor and the shortcut-to-map timer.
pkg_check_modules(BENCH_DEPS REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 x11 xtst xdamage keybinder-3.0)
add_executable(webkit-floor ${CMAKE_SOURCE_DIR}/bench/webkit_floor.cpp)
target_link_libraries(webkit-floor PRIVATE PkgConfig::BENCH_DEPS)
add_executable(map-latency ${CMAKE_SOURCE_DIR}/bench/map_latency.c)
target_link_libraries(map-latency PRIVATE PkgConfig::BENCH_DEPS)
add_executable(toggle-floor ${CMAKE_SOURCE_DIR}/bench/toggle_floor.c)
target_link_libraries(toggle-floor PRIVATE PkgConfig::BENCH_DEPS)
set_target_properties(webkit-floor map-latency toggle-floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# A benchmark that drives the shipped page in the real window through the test page harness;
# run by hand under scripts/in-test-session, from build/bench.
function(add_window_bench name source)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/${source})
  # The desktop tests' session and page harness, compiled once (tests/shell/CMakeLists.txt),
  # with the test support's process helpers and folders.
  target_link_libraries(${name} PRIVATE meshlo_window_harness)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
