# Build settings: the addresses and the key compiled into the program. The defaults are placeholders
# for development and the demo; a release build passes its own values with -D.
set(KORVALIX_DOWNLOAD_HOST_PRIMARY   "dl1.korvalix.example"    CACHE STRING "Host of the first download server")
set(KORVALIX_DOWNLOAD_HOST_SECONDARY "dl2.korvalix.example"    CACHE STRING "Host of the second download server")
set(KORVALIX_WEB_APP_HOST            "app.korvalix.example"    CACHE STRING "Host of the web app with /terms and /privacy")
set(KORVALIX_WEBSITE_HOST            "korvalix.example"        CACHE STRING "Host of the website named in page texts")
set(KORVALIX_IMAGE_HOST_PRIMARY      "img1.korvalix.example"   CACHE STRING "First game-image service host")
set(KORVALIX_IMAGE_HOST_SECONDARY    "img2.korvalix.example"   CACHE STRING "Second game-image service host")
set(KORVALIX_WEBVIEW2_BOOTSTRAPPER_URL "https://go.microsoft.example/fwlink/p/?LinkId=2124703"
    CACHE STRING "Link of the WebView2 bootstrapper")
set(KORVALIX_MICROSOFT_DOMAIN        "microsoft.example"       CACHE STRING "Domain the bootstrapper download may use")
# The demo key (tests/fixtures/keys/demo.pub); a release passes the maker's key.
file(STRINGS ${CMAKE_SOURCE_DIR}/tests/fixtures/keys/demo.pub KORVALIX_DEMO_PUBKEY_LINES)
list(GET KORVALIX_DEMO_PUBKEY_LINES 1 KORVALIX_DEMO_PUBKEY)
set(KORVALIX_MINISIGN_PUBLIC_KEY "${KORVALIX_DEMO_PUBKEY}" CACHE STRING "minisign public key (base64 line)")

configure_file(${CMAKE_SOURCE_DIR}/cmake/endpoints_config.cpp.in
               ${CMAKE_BINARY_DIR}/generated/endpoints_config.cpp @ONLY)

# The program's package information: the application's configuration and the Windows program's
# version resource are both made from these.
set(KORVALIX_PRODUCT_NAME "Korvalix Kurulum")
set(KORVALIX_VERSION "1.0.0")
set(KORVALIX_PACKAGE_NAME "korvalix-setup")
set(KORVALIX_AUTHORS "Korvalix")
set(KORVALIX_DESCRIPTION "Korvalix Kurulum")
if(NOT KORVALIX_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "KORVALIX_VERSION must be MAJOR.MINOR.PATCH: ${KORVALIX_VERSION}")
endif()
set(KORVALIX_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
configure_file(${CMAKE_SOURCE_DIR}/cmake/package_info.h.in ${CMAKE_BINARY_DIR}/generated/package_info.h @ONLY)
