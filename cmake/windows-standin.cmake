# The stand-in web-view runtime for the Wine tests (tests/windows/fixtures/webview-standin): a DLL with
# the runtime's creation export, built against the WebView2 SDK header restored from its package.
set(KORVALIX_STANDIN_DIR ${CMAKE_SOURCE_DIR}/tests/windows/fixtures/webview-standin)
set(KORVALIX_STANDIN_UUIDS ${CMAKE_BINARY_DIR}/generated/standin/webview2_uuids.h)
add_custom_command(OUTPUT ${KORVALIX_STANDIN_UUIDS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/standin
  COMMAND python3 ${KORVALIX_STANDIN_DIR}/gen_uuids.py ${KORVALIX_WEBVIEW2_INCLUDE}/WebView2.h ${KORVALIX_STANDIN_UUIDS}
  DEPENDS ${KORVALIX_STANDIN_DIR}/gen_uuids.py ${KORVALIX_WEBVIEW2_INCLUDE}/WebView2.h)
add_custom_target(korvalix_standin_uuids DEPENDS ${KORVALIX_STANDIN_UUIDS})

add_library(korvalix_standin_headers INTERFACE)
target_include_directories(korvalix_standin_headers INTERFACE
  ${KORVALIX_STANDIN_DIR} ${KORVALIX_STANDIN_DIR}/include ${CMAKE_BINARY_DIR}/generated/standin)
target_include_directories(korvalix_standin_headers SYSTEM INTERFACE ${KORVALIX_WEBVIEW2_INCLUDE} ${KORVALIX_WIN_DEPS}/include)
target_compile_definitions(korvalix_standin_headers INTERFACE UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_link_libraries(korvalix_standin_headers INTERFACE ole32 shell32 shlwapi uuid)
add_dependencies(korvalix_standin_headers korvalix_standin_uuids)

# Named as the runtime's DLL, beside the build's programs; tests register a copy of it.
add_library(korvalix_webview_standin SHARED ${KORVALIX_STANDIN_DIR}/runtime.cpp ${KORVALIX_STANDIN_DIR}/page.cpp
  ${KORVALIX_STANDIN_DIR}/relay.cpp)
target_link_libraries(korvalix_webview_standin PRIVATE korvalix_standin_headers ws2_32)
target_link_options(korvalix_webview_standin PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(korvalix_webview_standin PROPERTIES
  OUTPUT_NAME EmbeddedBrowserWebView PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The relay needs winsock2.h before windows.h, which the other files bring: it is compiled alone.
set_source_files_properties(${KORVALIX_STANDIN_DIR}/relay.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

target_link_libraries(korvalix_win_tests PRIVATE korvalix_standin_headers)
add_dependencies(korvalix_win_tests korvalix_webview_standin)

# Our loader as a release build has it, to show that the stand-in is out of a release build's reach.
add_executable(korvalix_release_loader ${CMAKE_SOURCE_DIR}/tests/windows/fixtures/release_loader.cpp)
target_link_libraries(korvalix_release_loader PRIVATE korvalix_build_release korvalix_shell_win32 korvalix_core)
target_link_options(korvalix_release_loader PRIVATE ${KORVALIX_WIDE_ENTRY})
add_dependencies(korvalix_win_tests korvalix_release_loader)
