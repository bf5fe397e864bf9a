# Agent output pump benchmark: throughput and latency from the fixture agent's output to
# emitted events (run by hand: build/hermes_pump_bench).
add_executable(hermes_pump_bench ${CMAKE_SOURCE_DIR}/bench/hermes/pump_bench.cpp)
target_link_libraries(hermes_pump_bench PRIVATE meshlo_core)
target_compile_definitions(hermes_pump_bench PRIVATE HERMES_FIXTURE_AGENT="$<TARGET_FILE:hermes_fixture_agent>")
add_dependencies(hermes_pump_bench hermes_fixture_agent)
target_include_directories(hermes_pump_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
