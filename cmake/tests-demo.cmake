# The README's picture of the first screen (docs/images/demo.png) is what the demo shows today:
# scripts/demo-picture makes it anew. The demo needs the program, the download server and the
# stand-in setup: decided once every target is known.
function(korvalix_add_demo_picture_test)
  foreach(t korvalix-setup korvalix-test-server korvalix-standin-setup)
    if(NOT TARGET ${t})
      message(STATUS "demo_picture is not registered: ${t} is missing")
      return()
    endif()
  endforeach()
  add_test(NAME demo_picture
           COMMAND dbus-run-session -- ${CMAKE_SOURCE_DIR}/tests/e2e/demo_picture ${CMAKE_BINARY_DIR})
  # A new window on a loaded machine can take minutes to draw (tests/e2e/webkit_window.py).
  set_tests_properties(demo_picture PROPERTIES TIMEOUT 900 RESOURCE_LOCK x-display)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL korvalix_add_demo_picture_test)
