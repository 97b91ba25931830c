# Every tests/unit/<name>_test.cpp becomes one GoogleTest program registered with CTest.
find_package(GTest REQUIRED)
file(GLOB KORVALIX_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*_test.cpp)
file(GLOB KORVALIX_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
if(KORVALIX_TEST_SUPPORT)
  add_library(korvalix_test_support STATIC ${KORVALIX_TEST_SUPPORT})
  target_include_directories(korvalix_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(korvalix_test_support PUBLIC korvalix_core GTest::gtest GTest::gmock)
endif()
foreach(src ${KORVALIX_TEST_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE korvalix_core GTest::gtest_main GTest::gmock)
  if(KORVALIX_TEST_SUPPORT)
    target_link_libraries(${name} PRIVATE korvalix_test_support)
  endif()
  target_compile_definitions(${name} PRIVATE
    KORVALIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KORVALIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endforeach()

# Further suites (page, end-to-end, fixtures) register themselves in cmake/tests-*.cmake.
file(GLOB KORVALIX_EXTRA_TEST_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/tests-*.cmake)
foreach(f ${KORVALIX_EXTRA_TEST_FILES})
  include(${f})
endforeach()

# CTest starts the tests of the highest cost first. A fresh tree has no record of earlier runs (CTest
# keeps one in Testing/Temporary), so the longest suites are named here with their seconds on two
# CPUs: started last, the Wine end-to-end runs alone would outlast everything else. The window tests
# run one at a time (the X-display lock), a chain of some two and a half minutes: they come before
# the short suites too, so that the chain runs beside the long ones.
function(korvalix_long_tests_first)
  foreach(entry windows_wine_e2e_installed=230 windows_wine_suite_program=125 page_browser=105
                tsan_commands_test=80 install_test=60 windows_wine_suite_engine=60 windows_wine_e2e_fresh=60
                e2e_clean_uninstall=50 e2e_second_start=40 e2e_install=40 e2e_release_install=30 demo_picture=30
                e2e_window_rules=20 webview2_dialogs=20 e2e_small_screen=20)
    string(REPLACE "=" ";" entry ${entry})
    list(GET entry 0 test)
    list(GET entry 1 seconds)
    if(TEST ${test})
      set_tests_properties(${test} PROPERTIES COST ${seconds})
    endif()
  endforeach()
endfunction()
# After the other deferred calls, which register the sanitizer copies.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL korvalix_long_tests_first)
