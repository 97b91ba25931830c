# The unit suites once more under AddressSanitizer and UndefinedBehaviorSanitizer (default options),
# in a build tree of their own. Opt-in: building and running them takes about 20 minutes on two CPUs.
option(KORVALIX_ASAN_SUITE "Register the unit suites under AddressSanitizer and UBSan as a test" OFF)
if(KORVALIX_ASAN_SUITE AND NOT KORVALIX_SANITIZE_THREAD AND NOT KORVALIX_SANITIZE_ADDRESS AND NOT CMAKE_CROSSCOMPILING)
  set(KORVALIX_ASAN_DIR ${CMAKE_BINARY_DIR}/asan)
  set(KORVALIX_ASAN_SUITES "")
  foreach(src ${KORVALIX_TEST_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    string(APPEND KORVALIX_ASAN_SUITES " ${name}")
  endforeach()
  add_test(NAME asan_unit
    COMMAND bash -c "set -e
cmake -S '${CMAKE_SOURCE_DIR}' -B '${KORVALIX_ASAN_DIR}' -G Ninja -DKORVALIX_SANITIZE_ADDRESS=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build '${KORVALIX_ASAN_DIR}' -j2 --target ${KORVALIX_ASAN_SUITES} >'${KORVALIX_ASAN_DIR}-build.log' 2>&1 || { tail -40 '${KORVALIX_ASAN_DIR}-build.log'; exit 1; }
failed=''
for t in ${KORVALIX_ASAN_SUITES}; do
  '${KORVALIX_ASAN_DIR}'/$t >'${KORVALIX_ASAN_DIR}'/$t.log 2>&1 || { tail -60 '${KORVALIX_ASAN_DIR}'/$t.log; failed=\"$failed $t\"; }
done
[ -z \"$failed\" ] || { echo \"failed under the sanitizers:$failed\"; exit 1; }")
  set_tests_properties(asan_unit PROPERTIES TIMEOUT 2400 LABELS asan)
endif()
