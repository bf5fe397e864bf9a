# Benchmarks of the runtime manager: runtime status and asset extraction (run by hand).
add_executable(runtime_bench ${CMAKE_SOURCE_DIR}/bench/runtime/runtime_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/zip_builder.cpp ${CMAKE_SOURCE_DIR}/tests/support/zip_builder_deflate64.cpp)
target_include_directories(runtime_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# The test support it borrows names the tests' own desktop under the source folder.
target_compile_definitions(runtime_bench PRIVATE MESHLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(runtime_bench PRIVATE meshlo_core)
