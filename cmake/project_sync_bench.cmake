# Source pull benchmark: a 50 MB, 5,000-file package pulled through the headless host
# from a loopback server, against unzip (run by hand: build/bench/project_sync_bench).
add_executable(project_sync_bench ${CMAKE_SOURCE_DIR}/bench/project_sync/pull_bench.cpp)
target_link_libraries(project_sync_bench PRIVATE meshlo_test_support)
add_dependencies(project_sync_bench meshlo-host)
set_target_properties(project_sync_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
