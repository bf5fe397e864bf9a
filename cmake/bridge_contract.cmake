# The page's types of what crosses the bridge, printed from the native tables
# (tools/bridge_contract), and the test that fails while the checked-in copy is stale.
add_executable(meshlo-bridge-contract ${CMAKE_SOURCE_DIR}/tools/bridge_contract/bridge_contract.cpp)
target_link_libraries(meshlo-bridge-contract PRIVATE meshlo_core)
add_test(NAME bridge_types_current
  COMMAND meshlo-bridge-contract --check ${CMAKE_SOURCE_DIR}/ui/src/types/bridge.ts)
