# Peak memory of a large reply through the headless host and the desktop bridge (run by
# hand: scripts/in-test-session build/bench/reply_memory_bench).
add_window_bench(reply_memory_bench bench/replies/reply_memory_bench.cpp)
add_dependencies(reply_memory_bench meshlo-host)

# Time of large bodies through the real window against a bare WebKitGTK scheme handler
# (run by hand: scripts/in-test-session build/bench/reply_time_bench).
add_window_bench(reply_time_bench bench/replies/reply_time_bench.cpp)

# The file panel's preview of 8 MiB against 2 KiB, click to painted, in the real window
# (run by hand: scripts/in-test-session build/bench/file_preview_bench).
add_window_bench(file_preview_bench bench/replies/file_preview_bench.cpp)
