# The real-window end-to-end run of korvalix-setup under Xvfb. It needs the program, the local
# download server and the stand-in setup, whose targets other cmake files define: decide at the
# end of the configuration, once every target is known.
function(korvalix_add_e2e_tests)
  foreach(t korvalix-setup korvalix-test-server korvalix-standin-setup)
    if(NOT TARGET ${t})
      message(STATUS "e2e_install is not registered: ${t} is missing")
      return()
    endif()
  endforeach()
  # While a job step still has its temporary failing body, no install can reach the done screen.
  foreach(f manifest_fetch install place)
    if(EXISTS ${CMAKE_SOURCE_DIR}/src/${f}.cpp)
      file(STRINGS ${CMAKE_SOURCE_DIR}/src/${f}.cpp temporary REGEX "TEMPORARY")
      if(temporary)
        message(STATUS "e2e_install is not registered: src/${f}.cpp still has a temporary body")
        return()
      endif()
    endif()
  endforeach()
  add_test(NAME e2e_install
           COMMAND dbus-run-session -- python3 ${CMAKE_SOURCE_DIR}/tests/e2e/install_e2e.py
                   --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR})
  # Each run has its own X server; the lock only keeps two window tests from competing for CPU.
  # The time-outs are for a hung run: beside stress-ng a run can take several minutes.
  set_tests_properties(e2e_install PROPERTIES TIMEOUT 900 RESOURCE_LOCK x-display)

  # The setup page in the same real window: views leave on time, the carousel's previews are drawn
  # at their zoom (screenshots in test-output), and a finished install is not offered again. Alone
  # too: a page starved of CPU draws its views late.
  add_test(NAME e2e_page_window
           COMMAND dbus-run-session -- python3 ${CMAKE_SOURCE_DIR}/tests/e2e/page_window_e2e.py
                   --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR})
  set_tests_properties(e2e_page_window PROPERTIES TIMEOUT 900 RESOURCE_LOCK x-display RUN_SERIAL TRUE)

  # Two installs with every option, each uninstalled from inside the install folder as the app list
  # starts it (removing the data, then keeping it): nothing is left but what the test names.
  add_test(NAME e2e_clean_uninstall
           COMMAND dbus-run-session -- python3 ${CMAKE_SOURCE_DIR}/tests/e2e/clean_uninstall_e2e.py
                   --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR})
  set_tests_properties(e2e_clean_uninstall PROPERTIES TIMEOUT 900 RESOURCE_LOCK x-display)

  # The README's picture of the first screen (docs/images/demo.png) is what the demo shows today:
  # scripts/demo-picture makes it anew.
  add_test(NAME demo_picture
           COMMAND dbus-run-session -- ${CMAKE_SOURCE_DIR}/tests/e2e/demo_picture ${CMAKE_BINARY_DIR})
  set_tests_properties(demo_picture PROPERTIES TIMEOUT 900 RESOURCE_LOCK x-display)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL korvalix_add_e2e_tests)
