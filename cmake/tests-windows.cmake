# The Windows suites under Wine, in the tree scripts/prepare-windows made in <build>/win (the libraries
# and the programs are built there before CTest runs, so the time-outs measure the suites alone).
# Where the Windows programs cannot run the scripts exit 77: skipped, with the reason in the output.
# Without the .NET SDK, which restores the NuGet packages the programs are built from, the tree is not
# made (scripts/prepare-windows) and the Wine suites report skipped the same way.
# The program's start-up tests download their stand-in bootstrapper from this tree's local HTTPS server.
# Looked up on PATH alone at every configure, as scripts/prepare-windows looks it up.
unset(KORVALIX_DOTNET_PROGRAM)
find_program(KORVALIX_DOTNET_PROGRAM dotnet NO_CACHE NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
set(KORVALIX_WINE_SUITE ${CMAKE_SOURCE_DIR}/tests/windows/run-wine-suite)
set(KORVALIX_WINE_E2E ${CMAKE_SOURCE_DIR}/tests/windows/run-wine-e2e)
if(NOT KORVALIX_DOTNET_PROGRAM)
  # (No semicolon in the command: CMake would split it into two arguments.)
  set(KORVALIX_WINE_SUITE sh -c "echo 'skipped: the .NET SDK (dotnet) is missing, so the Windows tree is not built' && exit 77")
  set(KORVALIX_WINE_E2E ${KORVALIX_WINE_SUITE})
endif()
# The Windows suite is one program; it runs as three tests, each in a Wine prefix of its own, so that
# each has a time-out in proportion to it: the engine's own suites, the program's start and its
# neighbours (processes, dialogs, the web-view runtime), and the rest (the OS layer and the platform's
# flows), which is every test the first two do not name.
set(KORVALIX_WINE_PARTS
  engine "Runtime.*:RuntimeDeath.*:CaBundle.*:HttpClientSettings.*:HttpClientTest.*:DownloadTest.*:ReporterTest.*:WindowFit.*:WindowPlacement.*:Relocation.*:PageOrigin.*:JsonString.*:PageHost.*"
  program "Bootstrap.*:EarlyUninstall.*:SetupExe.*:Startup.*:BootstrapDialogs.*:InstanceGuard.*:ReleaseLoader.*:StandinRuntime.*:LoaderOverrides.*:RuntimeLookup.*:Trust.*:AddressRules.*")
# Seconds each part may take: at least twice what it takes on two loaded CPUs (docs/testing.md;
# the whole suite once hit 600 s there with 82 of its 137 tests done).
set(KORVALIX_WINE_TIMEOUT_engine 900)
set(KORVALIX_WINE_TIMEOUT_program 1200)
set(KORVALIX_WINE_TIMEOUT_os 600)
set(KORVALIX_WINE_NAMED "")
set(KORVALIX_WINE_SUITES "")
while(KORVALIX_WINE_PARTS)
  list(POP_FRONT KORVALIX_WINE_PARTS part filter)
  list(APPEND KORVALIX_WINE_SUITES ${part} ${filter})
  string(APPEND KORVALIX_WINE_NAMED "${filter}:")
endwhile()
list(APPEND KORVALIX_WINE_SUITES os "-${KORVALIX_WINE_NAMED}")
while(KORVALIX_WINE_SUITES)
  list(POP_FRONT KORVALIX_WINE_SUITES part filter)
  add_test(NAME windows_wine_suite_${part}
           COMMAND ${KORVALIX_WINE_SUITE} ${CMAKE_BINARY_DIR}/win --gtest_filter=${filter})
  set_tests_properties(windows_wine_suite_${part} PROPERTIES TIMEOUT ${KORVALIX_WINE_TIMEOUT_${part}}
                       SKIP_RETURN_CODE 77 LABELS windows_wine_suite)
  list(APPEND KORVALIX_WINE_TESTS windows_wine_suite_${part})
endwhile()
# The real program under Wine, end to end, with the stand-in web-view runtime; the download server is
# this tree's own (a Linux program), as are the HTTPS servers of the suite's network cases.
if(TARGET korvalix-test-server)
  set_property(TEST ${KORVALIX_WINE_TESTS} PROPERTY ENVIRONMENT "KORVALIX_TEST_SERVER=$<TARGET_FILE:korvalix-test-server>")
  # Its two sequences of runs, each in a prefix of its own, side by side (tests/windows/wine_e2e.py).
  foreach(sequence installed fresh)
    add_test(NAME windows_wine_e2e_${sequence}
      COMMAND ${KORVALIX_WINE_E2E} ${CMAKE_BINARY_DIR}/win $<TARGET_FILE:korvalix-test-server> --sequence ${sequence})
    # Its web-view relay runs on Node.js: the one the page suites use (cmake/tests-page.cmake).
    set_tests_properties(windows_wine_e2e_${sequence} PROPERTIES TIMEOUT 1200 SKIP_RETURN_CODE 77
      LABELS windows_wine_e2e ENVIRONMENT_MODIFICATION "${KORVALIX_NODE_PATH}")
    list(APPEND KORVALIX_WINE_TESTS windows_wine_e2e_${sequence})
  endforeach()
endif()
# The release signing script on the built program, with a throwaway certificate.
add_test(NAME windows_signing COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/signing-test ${CMAKE_BINARY_DIR}/win)
set_tests_properties(windows_signing PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
# The Wine tests would each bring the Windows tree up to date before they run, and two builds must
# not share a tree: the test windows_tree builds it once, before them, and they run side by side
# (each has a Wine prefix and a display of its own) and build nothing.
add_test(NAME windows_tree COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/build-tree ${CMAKE_BINARY_DIR}/win)
set_tests_properties(windows_tree PROPERTIES TIMEOUT 1800 SKIP_RETURN_CODE 77 FIXTURES_SETUP windows-tree)
set_property(TEST ${KORVALIX_WINE_TESTS} windows_signing APPEND PROPERTY ENVIRONMENT KORVALIX_WINDOWS_TREE_BUILT=1)
set_tests_properties(${KORVALIX_WINE_TESTS} windows_signing PROPERTIES FIXTURES_REQUIRED windows-tree)
