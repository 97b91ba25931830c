# Warnings in the project's own code stop the build. A developer trying a newer compiler, whose new
# warnings should not block them, configures with -DKORVALIX_WARNINGS_AS_ERRORS=OFF. Code of others
# built here keeps its warnings as they are: googletest is added from a directory of its own, which
# is not walked, and a target of ours built from others' sources says so with the target property
# KORVALIX_THIRD_PARTY.
option(KORVALIX_WARNINGS_AS_ERRORS "Treat compiler warnings in the project's own code as errors" ON)

# Call once every target of the top directory is defined. Targets made later from these (the
# sanitizer builds) copy their compile options and so keep the setting.
function(korvalix_warnings_as_errors)
  if(NOT KORVALIX_WARNINGS_AS_ERRORS)
    return()
  endif()
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(third_party ${target} KORVALIX_THIRD_PARTY)
    if(third_party)
      continue()
    endif()
    # Only the compilers: resource scripts go through windres, which has no such flag.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-Werror>)
  endforeach()
endfunction()
