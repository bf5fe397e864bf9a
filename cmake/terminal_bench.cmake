# Terminal throughput through the real window against the widget fed directly (run by hand:
# scripts/in-test-session build/bench/terminal_bench).
add_executable(terminal_bench ${CMAKE_SOURCE_DIR}/bench/terminal/terminal_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/shell/page_harness.cpp ${CMAKE_SOURCE_DIR}/tests/shell/desktop_session.cpp)
target_include_directories(terminal_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(terminal_bench PRIVATE meshlo_desktop)
target_compile_definitions(terminal_bench PRIVATE MESHLO_DESKTOP_BINARY="$<TARGET_FILE:harlix-meshlo>"
  MESHLO_FIXTURE_DIR="${CMAKE_BINARY_DIR}/fixtures")
set_target_properties(terminal_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
