# Peak memory of a large reply through the headless host and the desktop bridge (run by
# hand: scripts/in-test-session build/bench/reply_memory_bench).
add_window_bench(reply_memory_bench bench/replies/reply_memory_bench.cpp)
target_link_libraries(reply_memory_bench PRIVATE meshlo_test_support)
add_dependencies(reply_memory_bench meshlo-host)
