# The shell's display-free unit tests link its own library as well.
foreach(t shell_assets_test shell_config_test shell_hand_over_test page_origin_test window_placement_test page_host_test
          page_settings_test)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE korvalix_shell_common PkgConfig::BROTLIENC)
  endif()
endforeach()

# The GTK shell's choice of rendering, from the machine's graphics devices.
if(TARGET render_mode_test AND TARGET korvalix_shell_gtk)
  target_link_libraries(render_mode_test PRIVATE korvalix_shell_gtk)
endif()

# What the page, the policy and the key are checked against: the settings as configured, the key id
# as this configuration decodes it, and the secret key the tests sign with (the demo key's, unless the
# tree is given another: the release tree of cmake/release-tree.cmake).
if(TARGET page_settings_test)
  set(KORVALIX_TEST_SIGNING_KEY ${CMAKE_SOURCE_DIR}/tests/fixtures/keys/demo.key CACHE FILEPATH
      "minisign secret key of the build's public key, for page_settings_test")
  korvalix_minisign_key_id("${KORVALIX_MINISIGN_PUBLIC_KEY}" _key_id)
  target_compile_definitions(page_settings_test PRIVATE KORVALIX_EXPECT_KEY_ID="${_key_id}"
    KORVALIX_TEST_SIGNING_KEY="${KORVALIX_TEST_SIGNING_KEY}"
    KORVALIX_DEFAULT_WEBSITE_HOST="${KORVALIX_DEFAULT_WEBSITE_HOST}"
    KORVALIX_DEFAULT_IMAGE_HOST_PRIMARY="${KORVALIX_DEFAULT_IMAGE_HOST_PRIMARY}"
    KORVALIX_DEFAULT_IMAGE_HOST_SECONDARY="${KORVALIX_DEFAULT_IMAGE_HOST_SECONDARY}")
endif()
