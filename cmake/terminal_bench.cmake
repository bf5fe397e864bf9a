# Terminal throughput through the real window against a pty reader feeding the same widget in
# a bare page (run by hand: scripts/in-test-session build/bench/terminal_bench).
add_window_bench(terminal_bench bench/terminal/terminal_bench.cpp)
target_compile_definitions(terminal_bench PRIVATE MESHLO_FIXTURE_DIR="${CMAKE_BINARY_DIR}/fixtures"
  MESHLO_UI_DIR="${CMAKE_SOURCE_DIR}/ui")
