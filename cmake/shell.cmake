# The window shell and the program itself (korvalix-setup).
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)

# The page the program embeds: page/dist-setup once the page is built, else, in a development build,
# the small test page of the shell's own tests, so the build never breaks. A release never ships that.
file(GLOB_RECURSE KORVALIX_PRODUCT_PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/page/dist-setup/*)
if(EXISTS ${CMAKE_SOURCE_DIR}/page/dist-setup/setup.html)
  set(KORVALIX_PAGE_DIR ${CMAKE_SOURCE_DIR}/page/dist-setup)
  set(KORVALIX_PAGE_FILES ${KORVALIX_PRODUCT_PAGE_FILES})
elseif(NOT KORVALIX_DEV_BUILD)
  message(FATAL_ERROR "A release build (KORVALIX_DEV_BUILD off) embeds the built page, and page/dist-setup "
    "is not built: build it first (scripts/install-deps, then npm run build in page/, or scripts/prepare).")
else()
  message(STATUS "page/dist-setup is not built: embedding the test page")
  set(KORVALIX_PAGE_DIR ${CMAKE_SOURCE_DIR}/tests/e2e/page)
  file(GLOB_RECURSE KORVALIX_PAGE_FILES CONFIGURE_DEPENDS ${KORVALIX_PAGE_DIR}/*)
endif()

# Build step: brotli-compresses the page into a generated source, with the shell's injected
# scripts (and their CSP hashes) and the icon; the page gets this build's settings filled in. The
# scripts' order is the shell's: first the one for the page's world, then the one for the shell's own.
add_executable(korvalix-embed-assets src/shell/tools/embed_assets.cpp)
target_include_directories(korvalix-embed-assets PRIVATE src)
target_link_libraries(korvalix-embed-assets PRIVATE PkgConfig::BROTLIENC PkgConfig::SODIUM)
set(KORVALIX_SHELL_SCRIPTS ${CMAKE_SOURCE_DIR}/src/shell/bridge.js ${CMAKE_SOURCE_DIR}/src/shell/gtk/channel.js)
set(KORVALIX_ICON ${CMAKE_SOURCE_DIR}/icons/icon.ico)
set(KORVALIX_ASSETS_SOURCE ${CMAKE_BINARY_DIR}/generated/page_assets.cpp)
korvalix_page_fill_args(KORVALIX_ KORVALIX_PAGE_FILLS)
add_custom_command(
  OUTPUT ${KORVALIX_ASSETS_SOURCE}
  COMMAND korvalix-embed-assets ${KORVALIX_PAGE_FILLS} ${KORVALIX_ASSETS_SOURCE} ${KORVALIX_PAGE_DIR} ${KORVALIX_ICON} webkit
          ${KORVALIX_SHELL_SCRIPTS}
  DEPENDS korvalix-embed-assets ${KORVALIX_PAGE_FILES} ${KORVALIX_ICON} ${KORVALIX_SHELL_SCRIPTS}
  COMMENT "Embedding the page from ${KORVALIX_PAGE_DIR}"
  VERBATIM)
add_library(korvalix_page_assets STATIC ${KORVALIX_ASSETS_SOURCE})
target_include_directories(korvalix_page_assets PUBLIC src)

# The display-free parts: configuration, asset lookup, icon, hand-over message.
file(GLOB KORVALIX_SHELL_COMMON_SOURCES CONFIGURE_DEPENDS src/shell/*.cpp config/*.cpp)
add_library(korvalix_shell_common STATIC ${KORVALIX_SHELL_COMMON_SOURCES})
target_include_directories(korvalix_shell_common PUBLIC src config ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(korvalix_shell_common PUBLIC korvalix_core korvalix_page_assets PkgConfig::BROTLIDEC)
target_compile_definitions(korvalix_shell_common PUBLIC KORVALIX_PAGE_DIR="${KORVALIX_PAGE_DIR}")

if(NOT WIN32)
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
  add_library(korvalix_shell_gtk STATIC src/shell/gtk/gtk_shell.cpp src/shell/gtk/icon_pixbuf.cpp
              src/shell/gtk/render_mode.cpp src/shell/gtk/bootstrap_gtk.cpp)
  target_link_libraries(korvalix_shell_gtk PUBLIC korvalix_shell_common PkgConfig::GTK PRIVATE PkgConfig::EGL)

  # The program needs the engine's entry points.
  if(EXISTS ${CMAKE_SOURCE_DIR}/src/setup_hook.h AND EXISTS ${CMAKE_SOURCE_DIR}/src/commands.h
     AND EXISTS ${CMAKE_SOURCE_DIR}/src/platform/platform_impl.h AND EXISTS ${CMAKE_SOURCE_DIR}/src/platform/relocate.h)
    add_executable(korvalix-setup src/main.cpp)
    target_link_libraries(korvalix-setup PRIVATE korvalix_shell_gtk korvalix_core)
  else()
    message(STATUS "korvalix-setup is not built yet: the setup hook or the platform layer is missing")
  endif()
endif()
