# The set-up scripts' own decisions: whether the machine's Node.js fits the page's lock file.
add_test(NAME setup_node_fits COMMAND node ${CMAKE_SOURCE_DIR}/tests/setup/node_fits_test.js)
set_tests_properties(setup_node_fits PROPERTIES TIMEOUT 120 ENVIRONMENT_MODIFICATION "${KORVALIX_NODE_PATH}")
