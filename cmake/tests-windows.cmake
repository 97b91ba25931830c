# The Windows suite: cross-builds the Windows target into <build>/win (its libraries are built once,
# cached in the user's cache folder) and runs the suite under Wine in a fresh prefix.
add_test(NAME windows_wine_suite
  COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/run-wine-suite ${CMAKE_BINARY_DIR}/win)
# The first run cross-builds curl and libsodium (about 5 minutes).
set_tests_properties(windows_wine_suite PROPERTIES TIMEOUT 1500)
