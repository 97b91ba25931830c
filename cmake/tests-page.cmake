# The setup page's suites: Vitest tables for the pure helpers and browser tests in Debian's Chromium
# against the built page (scripts/test builds page/dist-setup before CMake runs).
# Node.js from scripts/install-deps' cache where the machine's own is too old (scripts/node-env): found
# first, and first on the suites' PATH, so that CTest run by hand uses it too.
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/node-env OUTPUT_VARIABLE KORVALIX_NODE_BIN
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(KORVALIX_NODE_BIN)
  set(KORVALIX_NODE_PATH "PATH=path_list_prepend:${KORVALIX_NODE_BIN}")
  set(KORVALIX_NPM ${KORVALIX_NODE_BIN}/npm)
else()
  set(KORVALIX_NODE_PATH)
  find_program(KORVALIX_NPM npm)
endif()
if(NOT KORVALIX_NPM)
  message(WARNING "npm not found: the page suites are registered to fail")
  set(KORVALIX_NPM npm)
endif()
set(KORVALIX_PAGE_DIR ${CMAKE_SOURCE_DIR}/page)
# Chromium and npm write under $HOME; keep that out of the user's.
set(KORVALIX_PAGE_HOME ${CMAKE_BINARY_DIR}/page-test-home)
file(MAKE_DIRECTORY ${KORVALIX_PAGE_HOME})

add_test(NAME page_unit COMMAND ${KORVALIX_NPM} test --silent WORKING_DIRECTORY ${KORVALIX_PAGE_DIR})
add_test(NAME page_browser COMMAND ${KORVALIX_NPM} run --silent test:browser WORKING_DIRECTORY ${KORVALIX_PAGE_DIR})
set_tests_properties(page_unit PROPERTIES TIMEOUT 300 ENVIRONMENT "HOME=${KORVALIX_PAGE_HOME};CI=true"
  ENVIRONMENT_MODIFICATION "${KORVALIX_NODE_PATH}")
# One Chromium for the whole suite, two files at a time, each keeping a processor busy: it asks CTest for
# two. Software rendering makes it the slowest page suite; it is started first (CTest starts the
# costliest tests first).
set_tests_properties(page_browser PROPERTIES TIMEOUT 1500 COST 1000 PROCESSORS 2
  ENVIRONMENT "HOME=${KORVALIX_PAGE_HOME};CI=true" ENVIRONMENT_MODIFICATION "${KORVALIX_NODE_PATH}")
