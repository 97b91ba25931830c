# The settings of the release programs a development tree builds for its tests (the Windows tree's
# KorvalixSetupRelease.exe, the Linux release tree of cmake/release-tree.cmake). They must pass the
# release check like a maker's, and differ from the development defaults, so a test sees where a
# program or its page still uses a default: hosts under .internal (private use: real-looking, and
# nobody's on the internet) and a key pair made for this tree, whose secret half signs the tests'
# releases. Written to <build>/release-settings.json for the tests.
set(KORVALIX_TEST_RELEASE_DOWNLOAD_HOST_PRIMARY   "dl1.korvalix-release.internal")
set(KORVALIX_TEST_RELEASE_DOWNLOAD_HOST_SECONDARY "dl2.korvalix-release.internal")
set(KORVALIX_TEST_RELEASE_WEB_APP_HOST            "app.korvalix-release.internal")
set(KORVALIX_TEST_RELEASE_WEBSITE_HOST            "korvalix-release.internal")
set(KORVALIX_TEST_RELEASE_IMAGE_HOST_PRIMARY      "img1.korvalix-release.internal")
set(KORVALIX_TEST_RELEASE_IMAGE_HOST_SECONDARY    "img2.korvalix-release.internal")
set(KORVALIX_TEST_RELEASE_WEBVIEW2_BOOTSTRAPPER_URL "https://go.microsoft-release.internal/fwlink/p/?LinkId=2124703")
set(KORVALIX_TEST_RELEASE_MICROSOFT_DOMAIN        "microsoft-release.internal")

set(KORVALIX_TEST_RELEASE_KEY_DIR ${CMAKE_BINARY_DIR}/release-key)
if(NOT EXISTS ${KORVALIX_TEST_RELEASE_KEY_DIR}/release.pub OR NOT EXISTS ${KORVALIX_TEST_RELEASE_KEY_DIR}/release.key)
  find_program(KORVALIX_MINISIGN minisign REQUIRED)
  file(REMOVE_RECURSE ${KORVALIX_TEST_RELEASE_KEY_DIR})
  file(MAKE_DIRECTORY ${KORVALIX_TEST_RELEASE_KEY_DIR})
  execute_process(COMMAND ${KORVALIX_MINISIGN} -G -W -p release.pub -s release.key
    WORKING_DIRECTORY ${KORVALIX_TEST_RELEASE_KEY_DIR} INPUT_FILE /dev/null OUTPUT_QUIET RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "minisign -G could not make the test release key in ${KORVALIX_TEST_RELEASE_KEY_DIR}")
  endif()
endif()
file(STRINGS ${KORVALIX_TEST_RELEASE_KEY_DIR}/release.pub _lines)
list(GET _lines 1 KORVALIX_TEST_RELEASE_MINISIGN_PUBLIC_KEY)
korvalix_check_release_settings(KORVALIX_TEST_RELEASE_ "The tests' release program")
korvalix_minisign_key_id("${KORVALIX_TEST_RELEASE_MINISIGN_PUBLIC_KEY}" _id)

set(_json "{\n")
foreach(name ${KORVALIX_HOST_SETTINGS} WEBVIEW2_BOOTSTRAPPER_URL MINISIGN_PUBLIC_KEY)
  string(APPEND _json "  \"KORVALIX_${name}\": \"${KORVALIX_TEST_RELEASE_${name}}\",\n")
endforeach()
string(APPEND _json "  \"keyId\": \"${_id}\",\n  \"secretKey\": \"${KORVALIX_TEST_RELEASE_KEY_DIR}/release.key\"\n}\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/release-settings.json CONTENT "${_json}")
