# Terminal output throughput benchmark (run by hand, not by the tests).
add_executable(pty_bench ${CMAKE_SOURCE_DIR}/bench/pty/pty_bench.cpp)
target_link_libraries(pty_bench PRIVATE meshlo_core)
target_include_directories(pty_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)

# read_text_file of an 8 MiB file beside a Python floor (run by hand: build/read_file_bench).
add_executable(read_file_bench ${CMAKE_SOURCE_DIR}/bench/pty/read_file_bench.cpp)
target_link_libraries(read_file_bench PRIVATE meshlo_core)
target_include_directories(read_file_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(read_file_bench PRIVATE MESHLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# Its allocation counter replaces operator new and delete, which GCC takes for a mismatch.
target_compile_options(read_file_bench PRIVATE -Wno-mismatched-new-delete)
