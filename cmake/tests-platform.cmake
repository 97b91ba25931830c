# Stand-in for the app's setup, uninstaller and main executable (one program, role by file name).
# Tests run it from the build folder; the demo serves it as the app's installer.
add_executable(korvalix-standin-setup ${CMAKE_SOURCE_DIR}/tests/fixtures/standin-setup/main.cpp)
target_link_libraries(korvalix-standin-setup PRIVATE korvalix_core)
set_target_properties(korvalix-standin-setup PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
foreach(t platform_process_test platform_store_test platform_uninstall_test platform_integration_test platform_engine_test)
  if(TARGET ${t})
    add_dependencies(${t} korvalix-standin-setup)
  endif()
endforeach()
if(TARGET program_start_test AND TARGET korvalix-setup)
  add_dependencies(program_start_test korvalix-setup korvalix-standin-setup)
endif()
