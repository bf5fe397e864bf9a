# Benchmarks of the settings record and the dispatcher (built, not run, by scripts/test).
find_package(benchmark REQUIRED)
add_executable(bench_settings ${CMAKE_SOURCE_DIR}/bench/settings/settings_bench.cpp)
target_link_libraries(bench_settings PRIVATE meshlo_core benchmark::benchmark)
target_include_directories(bench_settings PRIVATE ${CMAKE_SOURCE_DIR}/tests)
