# Terminal output throughput benchmark (run by hand, not by the tests).
add_executable(pty_bench ${CMAKE_SOURCE_DIR}/bench/pty/pty_bench.cpp)
target_link_libraries(pty_bench PRIVATE meshlo_core)
target_include_directories(pty_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
