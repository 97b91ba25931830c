# The files that ask whether this is a development build are compiled with that define alone, so that
# everything else is the same object in a development and a release tree. A file that asks but is not
# named here would quietly be built as a release: configure stops instead.
#   korvalix_check_dev_build_sources(<files named for this target> <folder to leave out, or "">)
function(korvalix_check_dev_build_sources named skip)
  file(GLOB_RECURSE sources RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h)
  foreach(f ${sources})
    if(skip AND f MATCHES "${skip}")
      continue()
    endif()
    file(STRINGS ${CMAKE_SOURCE_DIR}/${f} asks REGEX "KORVALIX_DEV_BUILD")
    if(asks AND NOT ${CMAKE_SOURCE_DIR}/${f} IN_LIST named)
      message(FATAL_ERROR "${f} asks for KORVALIX_DEV_BUILD but is not among the files compiled with it "
                          "(${CMAKE_CURRENT_LIST_FILE})")
    endif()
  endforeach()
endfunction()
