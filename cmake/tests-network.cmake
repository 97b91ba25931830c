# The local HTTPS download server used by the network tests, the demo and the benchmark.
find_package(OpenSSL REQUIRED)
if(TARGET korvalix_test_support)
  target_link_libraries(korvalix_test_support PUBLIC OpenSSL::SSL OpenSSL::Crypto)
endif()
add_executable(korvalix-test-server ${CMAKE_SOURCE_DIR}/tests/server/korvalix_test_server.cpp)
target_link_libraries(korvalix-test-server PRIVATE korvalix_test_support)
if(TARGET korvalix_test_support)
  target_compile_definitions(korvalix_test_support PRIVATE KORVALIX_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
# One download through the program's own code path, for scripts/bench-download.
add_executable(korvalix-bench-download ${CMAKE_SOURCE_DIR}/tests/server/bench_download.cpp)
target_link_libraries(korvalix-bench-download PRIVATE korvalix_core)
# One signature check through the program's own code, for scripts/bench-signature.
add_executable(korvalix-bench-signature ${CMAKE_SOURCE_DIR}/tests/server/bench_signature.cpp)
target_link_libraries(korvalix-bench-signature PRIVATE korvalix_core)
# The folder check of long paths through the program's own code, for scripts/bench-folder-check.
add_executable(korvalix-bench-folder-check ${CMAKE_SOURCE_DIR}/tests/server/bench_folder_check.cpp)
target_link_libraries(korvalix-bench-folder-check PRIVATE korvalix_core)
