# The web-view runtime bootstrap's GTK dialogs, run for real on a virtual X server.
if(TARGET korvalix_shell_gtk)
  add_executable(webview2_dialogs_test ${CMAKE_SOURCE_DIR}/tests/bootstrap/webview2_dialogs_test.cpp)
  target_link_libraries(webview2_dialogs_test PRIVATE korvalix_shell_gtk GTest::gtest)
  target_compile_definitions(webview2_dialogs_test PRIVATE
    KORVALIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KORVALIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME webview2_dialogs
           COMMAND xvfb-run -a -s "-screen 0 800x600x24" $<TARGET_FILE:webview2_dialogs_test>)
  set_tests_properties(webview2_dialogs PROPERTIES TIMEOUT 120 RESOURCE_LOCK x-display)
endif()
