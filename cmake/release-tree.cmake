# The Linux program as a release configuration makes it (KORVALIX_DEV_BUILD off), with the tests'
# release settings (cmake/release-test-settings.cmake), in <build>-release: what users get, for the
# release end-to-end run and for page_settings_test on settings that are not the defaults. A sibling
# of this tree, so that ccache sees the same relative paths: every file both trees compile alike (all
# but the two a development build changes, the settings and the page) comes from the cache, and only
# the program and that test are built there.
if(NOT KORVALIX_DEV_BUILD OR KORVALIX_SANITIZE_THREAD OR KORVALIX_SANITIZE_ADDRESS OR NOT TARGET korvalix-setup
   OR NOT TARGET page_settings_test OR NOT EXISTS ${CMAKE_SOURCE_DIR}/page/dist-setup/setup.html)
  return()
endif()
# Its key pair is made with minisign (scripts/install-deps installs it).
find_program(KORVALIX_MINISIGN minisign)
if(NOT KORVALIX_MINISIGN)
  message(STATUS "The release tree is not built: minisign is missing (scripts/install-deps)")
  return()
endif()
include(${CMAKE_SOURCE_DIR}/cmake/release-test-settings.cmake)
set(KORVALIX_RELEASE_TREE ${CMAKE_BINARY_DIR}-release)
set(_args -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DKORVALIX_DEV_BUILD=OFF
    -DKORVALIX_WARNINGS_AS_ERRORS=${KORVALIX_WARNINGS_AS_ERRORS} -DKORVALIX_CCACHE=${KORVALIX_CCACHE}
    -DKORVALIX_TEST_SIGNING_KEY=${KORVALIX_TEST_RELEASE_KEY_DIR}/release.key)
foreach(name ${KORVALIX_HOST_SETTINGS} WEBVIEW2_BOOTSTRAPPER_URL MINISIGN_PUBLIC_KEY)
  list(APPEND _args "-DKORVALIX_${name}=${KORVALIX_TEST_RELEASE_${name}}")
endforeach()
# Configured again only when what it is configured with changes; its own build re-runs CMake when
# the project's files do.
list(JOIN _args "\n" _args_text)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/release-tree.args CONTENT "${_args_text}\n")
add_custom_command(OUTPUT ${KORVALIX_RELEASE_TREE}/build.ninja
  COMMAND ${CMAKE_COMMAND} --log-level=WARNING -S ${CMAKE_SOURCE_DIR} -B ${KORVALIX_RELEASE_TREE} ${_args}
  DEPENDS ${CMAKE_BINARY_DIR}/release-tree.args
  COMMENT "Configuring the release tree ${KORVALIX_RELEASE_TREE}"
  VERBATIM)
add_custom_target(korvalix_release_tree ALL
  COMMAND ${CMAKE_COMMAND} --build ${KORVALIX_RELEASE_TREE} -j2 --target korvalix-setup page_settings_test
  DEPENDS ${KORVALIX_RELEASE_TREE}/build.ninja
  COMMENT "Building the release tree's program"
  VERBATIM USES_TERMINAL)
# After this tree's own objects, which it then finds in ccache.
add_dependencies(korvalix_release_tree korvalix-setup page_settings_test)

add_test(NAME release_page_settings COMMAND ${KORVALIX_RELEASE_TREE}/page_settings_test)
set_tests_properties(release_page_settings PROPERTIES TIMEOUT 120)

# A release configure with any test value stops, naming what to set (fresh trees, configure only).
add_test(NAME release_configure_check COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/release/configure_check.py
         --source ${CMAKE_SOURCE_DIR} --settings ${CMAKE_BINARY_DIR}/release-settings.json)
set_tests_properties(release_configure_check PROPERTIES TIMEOUT 300)

# One whole install through the release program in a real window.
if(TARGET korvalix-test-server AND TARGET korvalix-standin-setup)
  add_test(NAME e2e_release_install
           COMMAND dbus-run-session -- python3 ${CMAKE_SOURCE_DIR}/tests/e2e/release_install_e2e.py
                   --build ${CMAKE_BINARY_DIR} --release ${KORVALIX_RELEASE_TREE} --source ${CMAKE_SOURCE_DIR})
  set_tests_properties(e2e_release_install PROPERTIES TIMEOUT 900 RESOURCE_LOCK x-display)
endif()
