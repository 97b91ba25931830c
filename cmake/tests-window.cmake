# Real-window tests of what the window lets in: the bridge only for the app's own page, the window
# only on the app's own pages. They drive korvalix-setup under Xvfb through WebKit's WebDriver.
if(TARGET korvalix_shell_gtk)
  add_executable(korvalix-test-drag-source ${CMAKE_SOURCE_DIR}/tests/fixtures/drag-source/main.cpp)
  target_link_libraries(korvalix-test-drag-source PRIVATE PkgConfig::GTK)
  # The yardstick of scripts/bench-page: a plain WebKitGTK window.
  add_executable(korvalix-bare-webview ${CMAKE_SOURCE_DIR}/tests/fixtures/bare-webview/main.cpp)
  target_include_directories(korvalix-bare-webview PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(korvalix-bare-webview PRIVATE korvalix_shell_gtk)
endif()

function(korvalix_add_window_tests)
  foreach(t korvalix-setup korvalix-test-drag-source)
    if(NOT TARGET ${t})
      message(STATUS "e2e_window_rules is not registered: ${t} is missing")
      return()
    endif()
  endforeach()
  add_test(NAME e2e_window_rules
           COMMAND dbus-run-session -- python3 ${CMAKE_SOURCE_DIR}/tests/e2e/window_rules_e2e.py
                   --build ${CMAKE_BINARY_DIR})
  set_tests_properties(e2e_window_rules PROPERTIES TIMEOUT 600 RESOURCE_LOCK x-display)
  # The window on a screen smaller than itself: shrunk into it, the page zoomed out to show all of itself.
  add_test(NAME e2e_small_screen
           COMMAND dbus-run-session -- python3 ${CMAKE_SOURCE_DIR}/tests/e2e/small_screen_e2e.py
                   --build ${CMAKE_BINARY_DIR})
  set_tests_properties(e2e_small_screen PROPERTIES TIMEOUT 600 RESOURCE_LOCK x-display)
  # Starts beside one another: pairs at the same moment, and one beside a stopped first instance.
  add_test(NAME e2e_second_start
           COMMAND dbus-run-session -- python3 ${CMAKE_SOURCE_DIR}/tests/e2e/second_start_e2e.py
                   --build ${CMAKE_BINARY_DIR})
  set_tests_properties(e2e_second_start PROPERTIES TIMEOUT 900 RESOURCE_LOCK x-display)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL korvalix_add_window_tests)
