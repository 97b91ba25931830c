# Compiles through ccache when it is installed. Paths are hashed relative to the checkout, so a new
# clone on the same machine (every CI run) reuses what an earlier one compiled.
option(KORVALIX_CCACHE "Compile through ccache when it is installed" ON)
find_program(KORVALIX_CCACHE_PROGRAM ccache)
if(KORVALIX_CCACHE AND KORVALIX_CCACHE_PROGRAM)
  # The sloppiness lets it cache compiles that use a precompiled header (cmake/precompiled.cmake),
  # which is made in the same build, moments before.
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${KORVALIX_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()
