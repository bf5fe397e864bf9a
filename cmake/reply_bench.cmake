# Peak memory of a large reply through the headless host and the desktop bridge (run by
# hand: scripts/in-test-session build/bench/reply_memory_bench).
add_window_bench(reply_memory_bench bench/replies/reply_memory_bench.cpp)
target_link_libraries(reply_memory_bench PRIVATE meshlo_test_support)
add_dependencies(reply_memory_bench meshlo-host)

# Time of large bodies through the real window against a bare WebKitGTK scheme handler
# (run by hand: scripts/in-test-session build/bench/reply_time_bench).
add_window_bench(reply_time_bench bench/replies/reply_time_bench.cpp)
target_sources(reply_time_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/shell/bare_scheme_view.cpp)
target_link_libraries(reply_time_bench PRIVATE meshlo_test_support)

# The file panel's preview of 8 MiB against 2 KiB, click to painted, in the real window
# (run by hand: scripts/in-test-session build/bench/file_preview_bench).
add_window_bench(file_preview_bench bench/replies/file_preview_bench.cpp)
target_link_libraries(file_preview_bench PRIVATE meshlo_test_support)
