# Memory of the shown overlay after a chat of 1,000 messages against the WebKit floor (run by
# hand: scripts/in-test-session build/bench/chat_memory_bench).
add_window_bench(chat_memory_bench bench/chat/chat_memory_bench.cpp)
target_compile_definitions(chat_memory_bench PRIVATE MESHLO_FIXTURE_DIR="${CMAKE_BINARY_DIR}/fixtures"
  MESHLO_WEBKIT_FLOOR="$<TARGET_FILE:webkit-floor>")
add_dependencies(chat_memory_bench hermes_fixture_agent webkit-floor)

# An answer streamed into the chat in 20,000 pieces against 100, in the real window (run by
# hand: scripts/in-test-session build/bench/stream_stall_bench).
add_window_bench(stream_stall_bench bench/chat/stream_stall_bench.cpp)
