// When the web view gives up GPU compositing: only where no graphics device can be rendered on,
// or where GL is told to run on the CPU.
#include "shell/gtk/render_mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvalix {
namespace {

const GlDevice kGpu{"EGL_EXT_device_drm EGL_EXT_device_drm_render_node", "/dev/dri/renderD128", true};
const GlDevice kLockedGpu{"EGL_EXT_device_drm EGL_EXT_device_drm_render_node", "/dev/dri/renderD128", false};
const GlDevice kOldGpu{"EGL_EXT_device_drm", "/dev/dri/card0", true};
// A driver that names only its render node, without the device node's extension.
const GlDevice kRenderNodeOnly{"EGL_EXT_device_drm_render_node", "/dev/dri/renderD128", true};
const GlDevice kLockedRenderNodeOnly{"EGL_EXT_device_drm_render_node", "/dev/dri/renderD128", false};
const GlDevice kMesaSoftware{"EGL_MESA_device_software", "", false};
// A device that names a node yet says it renders in software is not a graphics device.
const GlDevice kSoftwareWithNode{"EGL_EXT_device_drm EGL_MESA_device_software", "/dev/dri/card0", true};
const GlDevice kNoNode{"EGL_EXT_device_drm", "", false};
const GlDevice kLookalike{"EGL_EXT_device_drmx EGL_EXT_device_drm_render_nodes", "/dev/dri/renderD128", true};

struct Case {
  const char* what;
  std::vector<GlDevice> devices;
  const char* force_software;
  bool software;
};

TEST(RenderMode, SoftwareOnlyWithoutAUsableGraphicsDeviceOrWhenForced) {
  const Case cases[] = {
      {"no EGL devices at all", {}, nullptr, true},
      {"Mesa's software device alone", {kMesaSoftware}, nullptr, true},
      {"a graphics device with its render node", {kGpu}, nullptr, false},
      {"a graphics device beside the software one", {kMesaSoftware, kGpu}, nullptr, false},
      {"an older driver that names only the device node", {kOldGpu}, nullptr, false},
      {"a driver that names only the render node", {kRenderNodeOnly}, nullptr, false},
      {"a render node alone that this user may not open", {kLockedRenderNodeOnly}, nullptr, true},
      {"a render node this user may not open", {kLockedGpu}, nullptr, true},
      {"a device that names no node", {kNoNode}, nullptr, true},
      {"a software device that names a node", {kSoftwareWithNode}, nullptr, true},
      {"extensions are whole words", {kLookalike}, nullptr, true},
      {"LIBGL_ALWAYS_SOFTWARE=1", {kGpu}, "1", true},
      {"LIBGL_ALWAYS_SOFTWARE=true", {kGpu}, "true", true},
      {"LIBGL_ALWAYS_SOFTWARE=YES", {kGpu}, "YES", true},
      {"LIBGL_ALWAYS_SOFTWARE=0", {kGpu}, "0", false},
      {"LIBGL_ALWAYS_SOFTWARE empty", {kGpu}, "", false},
      {"LIBGL_ALWAYS_SOFTWARE=no", {kGpu}, "no", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gl_renders_in_software(c.devices, c.force_software), c.software) << c.what;
  }
}

}  // namespace
}  // namespace korvalix
