# The source tree's include graph: no circle between file pairs, layers included only downwards.
add_test(NAME include_graph COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/layout/include_graph.py ${CMAKE_SOURCE_DIR}/src)
add_test(NAME include_graph_rules COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/layout/include_graph.py --self-test)
set_tests_properties(include_graph include_graph_rules PROPERTIES TIMEOUT 60)
