# The concurrency suites once more under ThreadSanitizer, in a build tree of their own.
if(NOT KORVALIX_SANITIZE_THREAD AND NOT CMAKE_CROSSCOMPILING)
  set(KORVALIX_TSAN_DIR ${CMAKE_BINARY_DIR}/tsan)
  set(KORVALIX_TSAN_SUITES "runtime_test jobs_test commands_test check_test")
  add_test(NAME tsan_concurrency
    COMMAND bash -c "set -e
cmake -S '${CMAKE_SOURCE_DIR}' -B '${KORVALIX_TSAN_DIR}' -G Ninja -DKORVALIX_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build '${KORVALIX_TSAN_DIR}' -j2 --target ${KORVALIX_TSAN_SUITES} >'${KORVALIX_TSAN_DIR}-build.log' 2>&1 || { tail -40 '${KORVALIX_TSAN_DIR}-build.log'; exit 1; }
for t in ${KORVALIX_TSAN_SUITES}; do TSAN_OPTIONS='halt_on_error=1 second_deadlock_stack=1' '${KORVALIX_TSAN_DIR}'/$t; done")
  set_tests_properties(tsan_concurrency PROPERTIES TIMEOUT 1200 LABELS tsan)
endif()
