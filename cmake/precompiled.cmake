# Precompiled headers for the third-party headers most files parse: Asio, nlohmann-json and fmt in
# the engine (with the Windows headers Asio brings in the Windows tree), GoogleTest as well in the
# test programs. A CI run on two CPUs starts from an empty ccache. One header for the engine library
# and one shared by every test program (they are compiled alike), so each is built once.
#
# Measured on a cold build (docs/testing.md): in the Windows tree they save more than they cost; in
# the Linux tree they saved nothing (loading a header of some 200 MB costs about what parsing the
# headers does), so they are off there by default.
#
# Asio includes a lean windows.h (WIN32_LEAN_AND_MEAN), and with the header first that is the one
# every file of the Windows tree sees: a file includes the Windows headers it uses itself (winioctl.h,
# combaseapi.h), or it does not compile there.
#
# Called at the end of the configuration (cmake_language(DEFER)), once every test program exists,
# and before the sanitizer copies are made (cmake/sanitized.cmake copies a library's headers).
if(WIN32)
  set(KORVALIX_PCH_DEFAULT ON)
else()
  set(KORVALIX_PCH_DEFAULT OFF)
endif()
option(KORVALIX_PRECOMPILED_HEADERS "Precompile the heavy third-party headers" ${KORVALIX_PCH_DEFAULT})

set(KORVALIX_PCH_ENGINE <asio.hpp> <nlohmann/json.hpp> <fmt/format.h>
    <chrono> <filesystem> <functional> <map> <memory> <optional> <string> <string_view> <vector>)
set(KORVALIX_PCH_TESTS ${KORVALIX_PCH_ENGINE} <gtest/gtest.h> <gmock/gmock.h> <fstream> <thread>)

# Whether FILE parses one of the heavy headers, itself or through the project's own headers. Loading
# a precompiled header costs a second or two, more than a file that includes none of them (or fmt
# alone) takes to parse its headers: those files skip it. (The answer only makes a compile slower or
# faster, never right or wrong; it is found anew at every configure.)
set(KORVALIX_PCH_HEAVY "^#include <(asio\\.hpp|asio/|nlohmann/|gtest/|gmock/)")
set(KORVALIX_PCH_SEARCH ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/config ${CMAKE_SOURCE_DIR}/tests/support
    ${CMAKE_SOURCE_DIR}/tests/windows ${CMAKE_SOURCE_DIR}/src/shell/win32/include)
function(korvalix_parses_heavy file out)
  get_property(known GLOBAL PROPERTY KORVALIX_HEAVY_${file} SET)
  if(known)
    get_property(heavy GLOBAL PROPERTY KORVALIX_HEAVY_${file})
    set(${out} ${heavy} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY KORVALIX_HEAVY_${file} FALSE)  # a circle of includes ends here
  set(heavy FALSE)
  if(EXISTS ${file})
    file(STRINGS ${file} includes REGEX "^#include [<\"]")
    foreach(line ${includes})
      if(line MATCHES "${KORVALIX_PCH_HEAVY}")
        set(heavy TRUE)
        break()
      endif()
      if(line MATCHES "^#include \"([^\"]+)\"")
        get_filename_component(dir ${file} DIRECTORY)
        foreach(base ${dir} ${KORVALIX_PCH_SEARCH})
          if(EXISTS ${base}/${CMAKE_MATCH_1})
            korvalix_parses_heavy(${base}/${CMAKE_MATCH_1} heavy)
            break()
          endif()
        endforeach()
        if(heavy)
          break()
        endif()
      endif()
    endforeach()
  endif()
  set_property(GLOBAL PROPERTY KORVALIX_HEAVY_${file} ${heavy})
  set(${out} ${heavy} PARENT_SCOPE)
endfunction()

# Marks the sources of TARGET that parse none of the heavy headers to skip the precompiled one.
function(korvalix_skip_light_sources target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(src ${sources})
    if(src MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${dir})
    korvalix_parses_heavy(${path} heavy)
    if(NOT heavy)
      set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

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
    korvalix_skip_light_sources(korvalix_core)
  endif()
  # GoogleTest is Debian's package in the Linux tree and built from its sources in the Windows tree.
  if(TARGET GTest::gtest)
    set(gtest GTest::gtest GTest::gmock)
  elseif(TARGET gtest)
    set(gtest gtest gmock)
  else()
    return()
  endif()
  # The test programs' header is built once, with their flags (cmake/test-flags.cmake), by a
  # library of one empty file; every program that links GoogleTest uses it.
  set(empty ${CMAKE_BINARY_DIR}/generated/korvalix_test_pch.cpp)
  file(WRITE ${empty} "")
  add_library(korvalix_test_pch OBJECT ${empty})
  target_compile_options(korvalix_test_pch PRIVATE ${KORVALIX_TEST_OPTIMISATION})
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
      korvalix_skip_light_sources(${t})
    endif()
  endforeach()
endfunction()
