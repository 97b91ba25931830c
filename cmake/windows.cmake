# The Windows target, cross-built with mingw-w64 (cmake/toolchain-mingw.cmake): the engine and the
# platform layer over the Win32 primitives, the program's resources and the Windows test suite, which
# runs under Wine (tests/windows/run-wine-suite). Libraries come from scripts/build-win-deps.
set(KORVALIX_WIN_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Output folder of scripts/build-win-deps")
if(NOT EXISTS "${KORVALIX_WIN_DEPS}/lib/libcurl.a" OR NOT EXISTS "${KORVALIX_WIN_DEPS}/lib/libsodium.a")
  message(FATAL_ERROR "Windows libraries missing in ${KORVALIX_WIN_DEPS}: run scripts/build-win-deps ${KORVALIX_WIN_DEPS}")
endif()

# A setup program runs from Downloads and from the temporary folder, where anyone may leave a DLL
# named like a system one; the loader looks beside the program first for what it imports at load
# time, before any of our code runs. So the program's load-time imports are KnownDLLs and API sets
# only (the Windows suite checks this), and the system DLLs that are neither are delay-loaded: bound on
# first use, from System32 (src/platform/os/win32/startup.cpp).
function(korvalix_delay_import name dll)
  set(out ${CMAKE_BINARY_DIR}/delay-import)
  add_custom_command(OUTPUT ${out}/lib${name}.a
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/delay-import-lib ${KORVALIX_MINGW_HOST}
            ${CMAKE_FIND_ROOT_PATH}/lib/lib${name}.a ${dll} ${out}/${name}.def ${out}/lib${name}.a
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/delay-import-lib)
  add_custom_target(korvalix_delay_${name}_lib DEPENDS ${out}/lib${name}.a)
  add_library(korvalix_delay_${name} STATIC IMPORTED)
  set_target_properties(korvalix_delay_${name} PROPERTIES IMPORTED_LOCATION ${out}/lib${name}.a
    INTERFACE_LINK_LIBRARIES mingwex)
  add_dependencies(korvalix_delay_${name} korvalix_delay_${name}_lib)
endfunction()
korvalix_delay_import(bcrypt bcrypt.dll)
korvalix_delay_import(crypt32 CRYPT32.dll)
korvalix_delay_import(dwmapi dwmapi.dll)
korvalix_delay_import(comctl32 COMCTL32.dll)

add_library(korvalix_win_sodium STATIC IMPORTED)
set_target_properties(korvalix_win_sodium PROPERTIES
  IMPORTED_LOCATION "${KORVALIX_WIN_DEPS}/lib/libsodium.a"
  INTERFACE_INCLUDE_DIRECTORIES "${KORVALIX_WIN_DEPS}/include"
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
add_library(korvalix_win_curl STATIC IMPORTED)
set_target_properties(korvalix_win_curl PROPERTIES
  IMPORTED_LOCATION "${KORVALIX_WIN_DEPS}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${KORVALIX_WIN_DEPS}/include"
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "ws2_32;korvalix_delay_crypt32;korvalix_delay_bcrypt;secur32;advapi32")

find_package(Threads REQUIRED)

# The program ships optimised: a tree configured without a build type builds the release flags.
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# ICU as Windows ships it (icu.dll, unversioned names): its headers only; the functions are looked
# up at run time (src/platform/os/win32/icu.cpp).
add_library(korvalix_win_icu INTERFACE)

# fmt's library, compiled once from Debian's source package at its pinned version (no mingw build of
# it exists); header-only, every file that formats compiled all of fmt again, most of the Windows
# tree's time. Its headers come first, so that they are the ones of the library.
# A pinned input made once per machine by one of our scripts, which prints the folder it is in: the
# folder (or `subfolder` below it) is kept in the cache variable, and the script runs only while that
# is unset.
function(korvalix_cached_folder variable subfolder description)
  if(NOT ${variable})
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE _folder OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      list(JOIN ARGN " " _command)
      message(FATAL_ERROR "${_command} failed")
    endif()
    set(${variable} "${_folder}${subfolder}" CACHE PATH "${description}")
  endif()
endfunction()
# A Debian source package at its pinned version (scripts/win-sources).
function(korvalix_fetch_source name variable description)
  korvalix_cached_folder(${variable} "" "${description}" ${CMAKE_SOURCE_DIR}/scripts/fetch-${name}-source)
endfunction()
korvalix_fetch_source(fmt KORVALIX_FMT_SOURCE "fmt source folder (src/format.cc, include/fmt)")
add_library(korvalix_win_fmt STATIC ${KORVALIX_FMT_SOURCE}/src/format.cc)
target_include_directories(korvalix_win_fmt SYSTEM PUBLIC ${KORVALIX_FMT_SOURCE}/include)
target_compile_options(korvalix_win_fmt PRIVATE -w)
set_target_properties(korvalix_win_fmt PROPERTIES KORVALIX_THIRD_PARTY ON)
target_compile_definitions(korvalix_win_icu INTERFACE U_DISABLE_RENAMING=1 U_STATIC_IMPLEMENTATION=1)
# Link option of programs whose entry point is wmain or wWinMain (the test suite keeps gtest's main).
set(KORVALIX_WIDE_ENTRY -municode)
# g++ 12 in C++23 mode emits std::type_info::operator== inline while the static libstdc++ also
# defines it, in tinfo.o (GCC bug 110572); both are the same function. A copy of the library with
# that one definition made weak comes first on the library path: the linker takes either, and every
# other duplicate symbol is still an error. Two link checks hold both halves.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
  OUTPUT_VARIABLE KORVALIX_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
set(KORVALIX_LIBSTDCXX_DIR ${CMAKE_BINARY_DIR}/libstdcxx)
file(MAKE_DIRECTORY ${KORVALIX_LIBSTDCXX_DIR})
execute_process(COMMAND ${KORVALIX_MINGW_HOST}-objcopy --weaken-symbol=_ZNKSt9type_infoeqERKS_
  ${KORVALIX_LIBSTDCXX} ${KORVALIX_LIBSTDCXX_DIR}/libstdc++.a RESULT_VARIABLE KORVALIX_OBJCOPY_RESULT)
if(KORVALIX_OBJCOPY_RESULT)
  message(FATAL_ERROR "objcopy of ${KORVALIX_LIBSTDCXX} failed")
endif()
add_link_options(-L${KORVALIX_LIBSTDCXX_DIR})
try_compile(KORVALIX_TYPE_COMPARE_LINKS ${CMAKE_BINARY_DIR}/link-check/type-compare
  SOURCES ${CMAKE_SOURCE_DIR}/cmake/link-check/type_compare.cpp
  CXX_STANDARD 23 LINK_OPTIONS -L${KORVALIX_LIBSTDCXX_DIR} NO_CACHE OUTPUT_VARIABLE KORVALIX_LINK_OUTPUT)
if(NOT KORVALIX_TYPE_COMPARE_LINKS)
  message(FATAL_ERROR "a C++23 program comparing types does not link:\n${KORVALIX_LINK_OUTPUT}")
endif()
try_compile(KORVALIX_DUPLICATE_LINKS ${CMAKE_BINARY_DIR}/link-check/duplicate
  SOURCES ${CMAKE_SOURCE_DIR}/cmake/link-check/duplicate_a.cpp ${CMAKE_SOURCE_DIR}/cmake/link-check/duplicate_b.cpp
  CXX_STANDARD 23 LINK_OPTIONS -L${KORVALIX_LIBSTDCXX_DIR} NO_CACHE)
if(KORVALIX_DUPLICATE_LINKS)
  message(FATAL_ERROR "a duplicate symbol linked without an error")
endif()

file(GLOB KORVALIX_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/base/*.cpp ${CMAKE_SOURCE_DIR}/src/platform/*.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/os/win32/*.cpp)
# The files a development build compiles differently (the host mapping, the stand-in runtime's client
# id, the browser's tools): built twice, into korvalix_build_dev and korvalix_build_release below, and
# linked into each program beside the libraries, which are the same for both.
set(KORVALIX_BUILD_KIND_SOURCES ${CMAKE_SOURCE_DIR}/src/http_client.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/os/win32/runtime_lookup.cpp ${CMAKE_SOURCE_DIR}/src/shell/win32/win32_shell.cpp)
include(${CMAKE_SOURCE_DIR}/cmake/dev-build-sources.cmake)
korvalix_check_dev_build_sources("${KORVALIX_BUILD_KIND_SOURCES}" "/gtk/")
list(REMOVE_ITEM KORVALIX_CORE_SOURCES ${CMAKE_SOURCE_DIR}/src/main.cpp ${KORVALIX_BUILD_KIND_SOURCES})
# The build settings and the page are also per program (below): the release program has a set of its own.
add_library(korvalix_core STATIC ${KORVALIX_CORE_SOURCES})
target_include_directories(korvalix_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(korvalix_core PUBLIC
  ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC UNICODE _UNICODE NOMINMAX
  _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_link_libraries(korvalix_core PUBLIC korvalix_win_fmt korvalix_win_curl korvalix_win_sodium korvalix_win_icu
  Threads::Threads shell32 ole32 advapi32 korvalix_delay_comctl32 runtimeobject)

# Manifest, icon group and version resource. The icon group is drawn by the script that drew the
# window's own 32 x 32 icon (icons/icon.ico), in the sizes Explorer and the taskbar use.
set(KORVALIX_ICON_FILE ${CMAKE_BINARY_DIR}/generated/korvalix-icons.ico)
add_custom_command(OUTPUT ${KORVALIX_ICON_FILE}
  COMMAND python3 ${CMAKE_SOURCE_DIR}/icons/make-icon.py ${KORVALIX_ICON_FILE} 16 20 24 32 40 48 64 96 128 256
  DEPENDS ${CMAKE_SOURCE_DIR}/icons/make-icon.py)
set(KORVALIX_MANIFEST_FILE ${CMAKE_SOURCE_DIR}/src/platform/os/win32/resources/korvalix.manifest)
configure_file(${CMAKE_SOURCE_DIR}/src/platform/os/win32/resources/korvalix.rc.in
  ${CMAKE_BINARY_DIR}/generated/korvalix.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/korvalix.rc PROPERTIES
  OBJECT_DEPENDS "${KORVALIX_ICON_FILE};${KORVALIX_MANIFEST_FILE}")
add_library(korvalix_resources OBJECT ${CMAKE_BINARY_DIR}/generated/korvalix.rc)

# ---- The program, KorvalixSetup.exe ----

# The WebView2 SDK header from its pinned NuGet package, and brotli's decoder from Debian's source
# package at its pinned version (no mingw build of either exists); both restored into the per-machine
# cache (scripts/prepare-windows passes the brotli folder anew on every run).
function(korvalix_restore_nuget name variable subfolder description)
  korvalix_cached_folder(${variable} "/${subfolder}" "${description}" ${CMAKE_SOURCE_DIR}/scripts/restore-nuget ${name})
endfunction()
korvalix_restore_nuget(webview2 KORVALIX_WEBVIEW2_INCLUDE build/native/include "Folder holding WebView2.h")
korvalix_fetch_source(brotli KORVALIX_BROTLI_SOURCE "brotli source folder (its c/ holds the decoder)")

file(GLOB KORVALIX_BROTLI_DEC_SOURCES ${KORVALIX_BROTLI_SOURCE}/c/common/*.c ${KORVALIX_BROTLI_SOURCE}/c/dec/*.c)
add_library(korvalix_win_brotlidec STATIC ${KORVALIX_BROTLI_DEC_SOURCES})
target_include_directories(korvalix_win_brotlidec PUBLIC ${KORVALIX_BROTLI_SOURCE}/c/include)
target_compile_options(korvalix_win_brotlidec PRIVATE -w)
set_target_properties(korvalix_win_brotlidec PROPERTIES KORVALIX_THIRD_PARTY ON)

# The page the program embeds: page/dist-setup once the page is built, else, in a development build,
# the shell's test page. A release never ships that.
if(EXISTS ${CMAKE_SOURCE_DIR}/page/dist-setup/setup.html)
  set(KORVALIX_PAGE_DIR ${CMAKE_SOURCE_DIR}/page/dist-setup)
elseif(NOT KORVALIX_DEV_BUILD)
  message(FATAL_ERROR "A release build (KORVALIX_DEV_BUILD off) embeds the built page, and page/dist-setup "
    "is not built: build it first (scripts/install-deps, then npm run build in page/, or scripts/prepare).")
else()
  message(STATUS "page/dist-setup is not built: embedding the test page")
  set(KORVALIX_PAGE_DIR ${CMAKE_SOURCE_DIR}/tests/e2e/page)
endif()
file(GLOB_RECURSE KORVALIX_PAGE_FILES CONFIGURE_DEPENDS ${KORVALIX_PAGE_DIR}/*)

# The embedding tool runs on the build machine: built with its compiler and libraries.
find_program(KORVALIX_HOST_CXX NAMES c++ g++ REQUIRED)
set(KORVALIX_HOST_WARNINGS -Wall -Wextra -Wpedantic)
if(KORVALIX_WARNINGS_AS_ERRORS)
  list(APPEND KORVALIX_HOST_WARNINGS -Werror)
endif()
set(KORVALIX_HOST_EMBED ${CMAKE_BINARY_DIR}/host/korvalix-embed-assets)
add_custom_command(OUTPUT ${KORVALIX_HOST_EMBED}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${KORVALIX_HOST_CXX} -std=c++2b -O2 ${KORVALIX_HOST_WARNINGS} -I${CMAKE_SOURCE_DIR}/src
          -o ${KORVALIX_HOST_EMBED}
          ${CMAKE_SOURCE_DIR}/src/shell/tools/embed_assets.cpp -lbrotlienc -lsodium
  DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/tools/embed_assets.cpp ${CMAKE_SOURCE_DIR}/src/shell/page_origin.h
          ${CMAKE_SOURCE_DIR}/src/embedded.h)
set(KORVALIX_WIN_SHELL_SCRIPTS ${CMAKE_SOURCE_DIR}/src/shell/bridge.js)
set(KORVALIX_APP_ICON ${CMAKE_SOURCE_DIR}/icons/icon.ico)
# The settings and the page of each program: KorvalixSetup.exe has the tree's, KorvalixSetupRelease.exe
# those of a release, which in a development tree are the tests' own (cmake/release-test-settings.cmake).
if(KORVALIX_DEV_BUILD)
  include(${CMAKE_SOURCE_DIR}/cmake/release-test-settings.cmake)
  set(KORVALIX_RELEASE_PROGRAM_SETTINGS KORVALIX_TEST_RELEASE_)
else()
  set(KORVALIX_RELEASE_PROGRAM_SETTINGS KORVALIX_)
endif()
korvalix_settings_source(${KORVALIX_RELEASE_PROGRAM_SETTINGS} ${CMAKE_BINARY_DIR}/generated/endpoints_config_release.cpp)
foreach(kind dev release)
  if(kind STREQUAL "dev")
    set(prefix KORVALIX_)
    set(KORVALIX_SETTINGS_SOURCE_dev ${CMAKE_BINARY_DIR}/generated/endpoints_config.cpp)
    set(KORVALIX_ASSETS_SOURCE_dev ${CMAKE_BINARY_DIR}/generated/page_assets.cpp)
  else()
    set(prefix ${KORVALIX_RELEASE_PROGRAM_SETTINGS})
    set(KORVALIX_SETTINGS_SOURCE_release ${CMAKE_BINARY_DIR}/generated/endpoints_config_release.cpp)
    set(KORVALIX_ASSETS_SOURCE_release ${CMAKE_BINARY_DIR}/generated/page_assets_release.cpp)
  endif()
  korvalix_page_fill_args(${prefix} fills)
  add_custom_command(OUTPUT ${KORVALIX_ASSETS_SOURCE_${kind}}
    COMMAND ${KORVALIX_HOST_EMBED} ${fills} ${KORVALIX_ASSETS_SOURCE_${kind}} ${KORVALIX_PAGE_DIR} ${KORVALIX_APP_ICON}
            webview2 ${KORVALIX_WIN_SHELL_SCRIPTS}
    DEPENDS ${KORVALIX_HOST_EMBED} ${KORVALIX_PAGE_FILES} ${KORVALIX_APP_ICON} ${KORVALIX_WIN_SHELL_SCRIPTS}
    COMMENT "Embedding the page from ${KORVALIX_PAGE_DIR} (${kind})"
    VERBATIM)
endforeach()

# __uuidof for the WebView2 interfaces, generated from the restored header.
set(KORVALIX_WEBVIEW2_UUIDS ${CMAKE_BINARY_DIR}/generated/shell/win32/webview2_uuids.h)
add_custom_command(OUTPUT ${KORVALIX_WEBVIEW2_UUIDS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/shell/win32
  COMMAND python3 ${CMAKE_SOURCE_DIR}/src/shell/win32/tools/uuid_decls.py ${KORVALIX_WEBVIEW2_INCLUDE}/WebView2.h
          ${KORVALIX_WEBVIEW2_UUIDS}
  DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/win32/tools/uuid_decls.py ${KORVALIX_WEBVIEW2_INCLUDE}/WebView2.h)

# The display-free shell parts (configuration, assets, icon, hand-over message) and the Win32 shell.
file(GLOB KORVALIX_SHELL_COMMON_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp
  ${CMAKE_SOURCE_DIR}/config/*.cpp)
file(GLOB KORVALIX_SHELL_WIN32_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/win32/*.cpp)
list(REMOVE_ITEM KORVALIX_SHELL_WIN32_SOURCES ${KORVALIX_BUILD_KIND_SOURCES})
add_library(korvalix_shell_win32 STATIC ${KORVALIX_SHELL_COMMON_SOURCES} ${KORVALIX_SHELL_WIN32_SOURCES}
  ${KORVALIX_WEBVIEW2_UUIDS})
target_include_directories(korvalix_shell_win32 PUBLIC ${CMAKE_SOURCE_DIR}/config
  ${CMAKE_SOURCE_DIR}/src/shell/win32/include ${CMAKE_BINARY_DIR}/generated)
target_include_directories(korvalix_shell_win32 SYSTEM PUBLIC ${KORVALIX_WEBVIEW2_INCLUDE})
target_compile_definitions(korvalix_shell_win32 PUBLIC KORVALIX_PAGE_DIR="${KORVALIX_PAGE_DIR}")
target_link_libraries(korvalix_shell_win32 PUBLIC korvalix_core korvalix_win_brotlidec
  user32 gdi32 korvalix_delay_dwmapi shlwapi uuid ole32 shell32)

foreach(kind dev release)
  add_library(korvalix_build_${kind} OBJECT ${KORVALIX_BUILD_KIND_SOURCES} ${KORVALIX_SETTINGS_SOURCE_${kind}}
    ${KORVALIX_ASSETS_SOURCE_${kind}})
  target_link_libraries(korvalix_build_${kind} PRIVATE korvalix_shell_win32)
endforeach()
target_compile_definitions(korvalix_build_dev PRIVATE $<$<BOOL:${KORVALIX_DEV_BUILD}>:KORVALIX_DEV_BUILD=1>)

# KorvalixSetup.exe as configured (a development build by default) and KorvalixSetupRelease.exe,
# always a release build, for the Wine tests of what a release leaves out.
foreach(program KorvalixSetup KorvalixSetupRelease)
  add_executable(${program} WIN32 ${CMAKE_SOURCE_DIR}/src/main.cpp $<TARGET_OBJECTS:korvalix_resources>)
  # One stripped file with the runtime linked in (the toolchain links statically).
  target_link_options(${program} PRIVATE ${KORVALIX_WIDE_ENTRY} -s)
endforeach()
target_link_libraries(KorvalixSetup PRIVATE korvalix_build_dev korvalix_shell_win32 korvalix_core)
target_link_libraries(KorvalixSetupRelease PRIVATE korvalix_build_release korvalix_shell_win32 korvalix_core)
# Release builds are signed once linked, where a certificate is given (scripts/sign-windows reads it
# from the environment; these set it for the build tree): KorvalixSetupRelease.exe always, and
# KorvalixSetup.exe when the tree is a release build. The password stays in the environment.
set(KORVALIX_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate (PKCS#12, or PEM with KORVALIX_SIGN_KEY)")
set(KORVALIX_SIGN_KEY "" CACHE FILEPATH "Private key of a PEM code-signing certificate")
set(_sign_env)
foreach(v KORVALIX_SIGN_CERT KORVALIX_SIGN_KEY)
  if(${v})
    list(APPEND _sign_env "${v}=${${v}}")
  endif()
endforeach()
set(_signed_programs KorvalixSetupRelease)
if(NOT KORVALIX_DEV_BUILD)
  list(APPEND _signed_programs KorvalixSetup)
endif()
foreach(program ${_signed_programs})
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env ${_sign_env} ${CMAKE_SOURCE_DIR}/scripts/sign-windows $<TARGET_FILE:${program}>
    VERBATIM)
endforeach()

# googletest from Debian's sources, built for Windows.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main gmock gmock_main)
  target_compile_options(${library} PRIVATE -O1)
endforeach()

# Fixtures: a stand-in for the app's main executable and a real NSIS setup that installs it.
add_executable(korvalix_app_stub ${CMAKE_SOURCE_DIR}/tests/windows/fixtures/app_stub.cpp)
target_link_options(korvalix_app_stub PRIVATE ${KORVALIX_WIDE_ENTRY})
find_program(KORVALIX_MAKENSIS makensis REQUIRED)
set(KORVALIX_APP_SETUP ${CMAKE_BINARY_DIR}/app-setup.exe)
add_custom_command(OUTPUT ${KORVALIX_APP_SETUP}
  COMMAND ${KORVALIX_MAKENSIS} -V2 -DAPP_EXE=$<TARGET_FILE:korvalix_app_stub> -DOUTFILE=${KORVALIX_APP_SETUP}
          ${CMAKE_SOURCE_DIR}/tests/windows/fixtures/app-setup.nsi
  DEPENDS korvalix_app_stub ${CMAKE_SOURCE_DIR}/tests/windows/fixtures/app-setup.nsi)
# The program's start-up tests: a stand-in for Microsoft's bootstrapper, and a runtime client
# library that is installed but cannot start.
add_executable(korvalix_standin_bootstrapper ${CMAKE_SOURCE_DIR}/tests/windows/fixtures/standin_bootstrapper.cpp)
target_link_options(korvalix_standin_bootstrapper PRIVATE ${KORVALIX_WIDE_ENTRY})
add_library(korvalix_broken_runtime SHARED ${CMAKE_SOURCE_DIR}/tests/windows/fixtures/broken_runtime.cpp)
set_target_properties(korvalix_broken_runtime PROPERTIES PREFIX "" OUTPUT_NAME korvalix_broken_runtime)
# Another program that sends the single-instance guard's window what it must not trust.
# With --take, it is a start of the program as far as its guard (starts at the same moment).
add_executable(korvalix_guard_poker ${CMAKE_SOURCE_DIR}/tests/windows/fixtures/guard_poker.cpp)
target_link_options(korvalix_guard_poker PRIVATE ${KORVALIX_WIDE_ENTRY})
target_link_libraries(korvalix_guard_poker PRIVATE korvalix_build_dev korvalix_shell_win32 korvalix_core)
# Another program that posts the program's window a scale change with a pointer that is not one.
add_executable(korvalix_window_poker ${CMAKE_SOURCE_DIR}/tests/windows/fixtures/window_poker.cpp)
target_link_options(korvalix_window_poker PRIVATE ${KORVALIX_WIDE_ENTRY})
# A DLL that records being loaded, left beside the program under the names of system DLLs.
add_library(korvalix_planted SHARED ${CMAKE_SOURCE_DIR}/tests/windows/fixtures/planted_dll.cpp)
set_target_properties(korvalix_planted PROPERTIES PREFIX "" OUTPUT_NAME korvalix_planted)
target_link_options(korvalix_planted PRIVATE -static -static-libgcc -static-libstdc++)
add_custom_target(korvalix_win_fixtures ALL DEPENDS ${KORVALIX_APP_SETUP} korvalix_standin_bootstrapper
  korvalix_broken_runtime korvalix_guard_poker korvalix_window_poker korvalix_planted KorvalixSetup KorvalixSetupRelease)

# The Windows suite: every tests/windows/*_test.cpp in one program, run under Wine, with the engine's
# own suites that run unchanged on Windows (their HTTPS server is driven on the Linux side).
file(GLOB KORVALIX_WIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/windows/support/*.cpp)
foreach(suite runtime http_client download window_placement relocate page_origin page_host)
  list(APPEND KORVALIX_WIN_TEST_SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/${suite}_test.cpp)
endforeach()
add_executable(korvalix_win_tests ${KORVALIX_WIN_TEST_SOURCES} $<TARGET_OBJECTS:korvalix_resources>)
target_include_directories(korvalix_win_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/windows ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(korvalix_win_tests PRIVATE korvalix_build_dev korvalix_shell_win32 korvalix_core gtest_main gmock
  credui ntdll version crypt32 ws2_32)
target_compile_definitions(korvalix_win_tests PRIVATE
  KORVALIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KORVALIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(korvalix_win_tests korvalix_win_fixtures)
# Its files are compiled one by one: several define helpers of their own under the same names
# (present(), kClientId), and compiled in batches two of its suites failed.
set_target_properties(korvalix_win_tests PROPERTIES UNITY_BUILD OFF)
# Our Windows Runtime declarations are checked against the SDK's C++/WinRT projection; its headers
# are seen by that one test only.
korvalix_restore_nuget(windows-sdk KORVALIX_CPPWINRT_INCLUDE cppwinrt "Folder holding the C++/WinRT headers")
# (With the precompiled header, mingw's GCC 12 crashes on the projection's headers.)
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/windows/winrt_declarations_test.cpp PROPERTIES
  COMPILE_OPTIONS "-isystem;${KORVALIX_CPPWINRT_INCLUDE}" SKIP_PRECOMPILE_HEADERS ON)
include(${CMAKE_SOURCE_DIR}/cmake/windows-standin.cmake)
