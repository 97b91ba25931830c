# The Windows target, cross-built with mingw-w64 (cmake/toolchain-mingw.cmake): the engine and the
# platform layer over the Win32 primitives, the program's resources and the Windows test suite, which
# runs under Wine (tests/windows/run-wine-suite). Libraries come from scripts/build-win-deps.
set(KORVALIX_WIN_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Output folder of scripts/build-win-deps")
if(NOT EXISTS "${KORVALIX_WIN_DEPS}/lib/libcurl.a" OR NOT EXISTS "${KORVALIX_WIN_DEPS}/lib/libsodium.a")
  message(FATAL_ERROR "Windows libraries missing in ${KORVALIX_WIN_DEPS}: run scripts/build-win-deps ${KORVALIX_WIN_DEPS}")
endif()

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
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;bcrypt;secur32;advapi32")

find_package(Threads REQUIRED)

# ICU as Windows ships it (icu.dll, unversioned names), delay-loaded.
set(KORVALIX_ICU_IMPORT ${CMAKE_BINARY_DIR}/libkorvalix_icu_delay.a)
add_custom_command(OUTPUT ${KORVALIX_ICU_IMPORT}
  COMMAND ${KORVALIX_MINGW_HOST}-dlltool -d ${CMAKE_SOURCE_DIR}/src/platform/os/win32/icu.def
          -y ${KORVALIX_ICU_IMPORT}
  DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/os/win32/icu.def)
add_custom_target(korvalix_icu_import DEPENDS ${KORVALIX_ICU_IMPORT})
add_library(korvalix_win_icu STATIC IMPORTED)
set_target_properties(korvalix_win_icu PROPERTIES
  IMPORTED_LOCATION ${KORVALIX_ICU_IMPORT}
  INTERFACE_COMPILE_DEFINITIONS U_DISABLE_RENAMING=1
  INTERFACE_LINK_LIBRARIES delayimp)
add_dependencies(korvalix_win_icu korvalix_icu_import)
# Link option of programs whose entry point is wmain or wWinMain (the test suite keeps gtest's main).
set(KORVALIX_WIDE_ENTRY -municode)
# g++ 12 in C++23 mode emits std::type_info::operator== inline while the static libstdc++ also
# defines it (GCC bug 110572); both are the same function.
add_link_options(-Wl,--allow-multiple-definition)

file(GLOB KORVALIX_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/platform/*.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/os/win32/*.cpp)
list(REMOVE_ITEM KORVALIX_CORE_SOURCES ${CMAKE_SOURCE_DIR}/src/main.cpp)
add_library(korvalix_core STATIC ${KORVALIX_CORE_SOURCES} ${CMAKE_BINARY_DIR}/generated/endpoints_config.cpp)
target_include_directories(korvalix_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(korvalix_core PUBLIC
  ASIO_STANDALONE ASIO_NO_DEPRECATED FMT_HEADER_ONLY UNICODE _UNICODE NOMINMAX
  _WIN32_WINNT=0x0A00 WINVER=0x0A00
  $<$<BOOL:${KORVALIX_DEV_BUILD}>:KORVALIX_DEV_BUILD=1>)
add_dependencies(korvalix_core korvalix_icu_import)
target_link_libraries(korvalix_core PUBLIC korvalix_win_curl korvalix_win_sodium korvalix_win_icu Threads::Threads
  shell32 ole32 advapi32 comctl32 runtimeobject)

# Manifest and icon. The icon is the shell's icons/*.ico when there is one, else a placeholder.
file(GLOB KORVALIX_SHELL_ICONS ${CMAKE_SOURCE_DIR}/icons/*.ico)
if(KORVALIX_SHELL_ICONS)
  list(GET KORVALIX_SHELL_ICONS 0 KORVALIX_ICON_FILE)
else()
  set(KORVALIX_ICON_FILE ${CMAKE_BINARY_DIR}/generated/placeholder.ico)
  add_custom_command(OUTPUT ${KORVALIX_ICON_FILE}
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/windows/make_placeholder_icon.py ${KORVALIX_ICON_FILE}
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/make_placeholder_icon.py)
endif()
set(KORVALIX_MANIFEST_FILE ${CMAKE_SOURCE_DIR}/src/platform/os/win32/resources/korvalix.manifest)
configure_file(${CMAKE_SOURCE_DIR}/src/platform/os/win32/resources/korvalix.rc.in
  ${CMAKE_BINARY_DIR}/generated/korvalix.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/korvalix.rc PROPERTIES
  OBJECT_DEPENDS "${KORVALIX_ICON_FILE};${KORVALIX_MANIFEST_FILE}")
add_library(korvalix_resources OBJECT ${CMAKE_BINARY_DIR}/generated/korvalix.rc)

# googletest from Debian's sources, built for Windows.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Fixtures: a stand-in for the app's main executable and a real NSIS setup that installs it.
add_executable(korvalix_app_stub ${CMAKE_SOURCE_DIR}/tests/windows/fixtures/app_stub.cpp)
target_link_options(korvalix_app_stub PRIVATE ${KORVALIX_WIDE_ENTRY})
find_program(KORVALIX_MAKENSIS makensis REQUIRED)
set(KORVALIX_APP_SETUP ${CMAKE_BINARY_DIR}/app-setup.exe)
add_custom_command(OUTPUT ${KORVALIX_APP_SETUP}
  COMMAND ${KORVALIX_MAKENSIS} -V2 -DAPP_EXE=$<TARGET_FILE:korvalix_app_stub> -DOUTFILE=${KORVALIX_APP_SETUP}
          ${CMAKE_SOURCE_DIR}/tests/windows/fixtures/app-setup.nsi
  DEPENDS korvalix_app_stub ${CMAKE_SOURCE_DIR}/tests/windows/fixtures/app-setup.nsi)
add_custom_target(korvalix_win_fixtures ALL DEPENDS ${KORVALIX_APP_SETUP})

# The Windows suite: every tests/windows/*_test.cpp in one program, run under Wine.
file(GLOB KORVALIX_WIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/windows/support/*.cpp)
add_executable(korvalix_win_tests ${KORVALIX_WIN_TEST_SOURCES} $<TARGET_OBJECTS:korvalix_resources>)
target_include_directories(korvalix_win_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/windows)
target_link_libraries(korvalix_win_tests PRIVATE korvalix_core gtest_main gmock credui)
target_compile_definitions(korvalix_win_tests PRIVATE
  KORVALIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KORVALIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(korvalix_win_tests korvalix_win_fixtures)
include(${CMAKE_SOURCE_DIR}/cmake/windows-standin.cmake)
