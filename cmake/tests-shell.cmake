# The shell's display-free unit tests link its own library as well.
foreach(t shell_assets_test shell_config_test shell_hand_over_test page_origin_test window_placement_test page_host_test)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE korvalix_shell_common PkgConfig::BROTLIENC)
  endif()
endforeach()

# The GTK shell's choice of rendering, from the machine's graphics devices.
if(TARGET render_mode_test AND TARGET korvalix_shell_gtk)
  target_link_libraries(render_mode_test PRIVATE korvalix_shell_gtk)
endif()
