# Precompiled headers for the third-party headers most files parse: Asio, nlohmann-json and fmt in
# the engine (with the Windows headers Asio brings in the Windows tree), GoogleTest as well in the
# test programs. Parsing them is a large share of each
# compile; a CI run on two CPUs starts from an empty ccache. One header for the engine library and
# one shared by every test program (they are compiled alike), so each is built once.
#
# Called at the end of the configuration (cmake_language(DEFER)), once every test program exists,
# and before the sanitizer copies are made (cmake/sanitized.cmake copies a library's headers).
option(KORVALIX_PRECOMPILED_HEADERS "Precompile the heavy third-party headers" ON)

set(KORVALIX_PCH_ENGINE <asio.hpp> <nlohmann/json.hpp> <fmt/format.h>
    <chrono> <filesystem> <functional> <map> <memory> <optional> <string> <string_view> <vector>)
set(KORVALIX_PCH_TESTS ${KORVALIX_PCH_ENGINE} <gtest/gtest.h> <gmock/gmock.h> <fstream> <thread>)

function(korvalix_precompiled_headers)
  if(NOT KORVALIX_PRECOMPILED_HEADERS)
    return()
  endif()
  # C sources (brotli's decoder, a fixture) have no C++ header to precompile.
  foreach(kind ENGINE TESTS)
    set(${kind})
    foreach(h ${KORVALIX_PCH_${kind}})
      list(APPEND ${kind} "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
    endforeach()
  endforeach()
  if(TARGET korvalix_core)
    target_precompile_headers(korvalix_core PRIVATE ${ENGINE})
  endif()
  # GoogleTest is Debian's package in the Linux tree and built from its sources in the Windows tree.
  if(TARGET GTest::gtest)
    set(gtest GTest::gtest GTest::gmock)
  elseif(TARGET gtest)
    set(gtest gtest gmock)
  else()
    return()
  endif()
  # The test programs' header is built once, with their flags (-O1, see CMakeLists.txt), by a
  # library of one empty file; every program that links GoogleTest uses it.
  set(empty ${CMAKE_BINARY_DIR}/generated/korvalix_test_pch.cpp)
  file(WRITE ${empty} "")
  add_library(korvalix_test_pch OBJECT ${empty})
  target_compile_options(korvalix_test_pch PRIVATE -O1)
  target_link_libraries(korvalix_test_pch PRIVATE korvalix_core ${gtest})
  target_precompile_headers(korvalix_test_pch PRIVATE ${TESTS})
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(libraries ${t} LINK_LIBRARIES)
    if(t STREQUAL korvalix_test_pch OR NOT libraries)
      continue()
    endif()
    # GTK's flags define _REENTRANT (-pthread), which a header made without them must not see:
    # the few programs that link the GTK shell parse their headers themselves.
    if(libraries MATCHES "(^|;)(GTest::)?(gtest|gtest_main)(;|$)"
       AND NOT libraries MATCHES "(^|;)(korvalix_shell_gtk|PkgConfig::GTK)(;|$)")
      target_precompile_headers(${t} REUSE_FROM korvalix_test_pch)
    endif()
  endforeach()
endfunction()
