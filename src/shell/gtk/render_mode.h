// Whether the web view should composite on the GPU. WebKitGTK's accelerated compositing is quick
// with a graphics device and very slow when its GL falls back to the CPU (llvmpipe): a window then
// stays black for seconds and every screen switch is drawn a second late.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace korvalix {

// One EGL device as the system lists it: its extension list and the DRM node WebKit would render
// through (the render node, else the device node), with whether this process may open that node.
struct GlDevice {
  std::string extensions;
  std::string node;
  bool node_usable = false;
};

// True when no listed device is a graphics device this process can render on, or when software
// rendering is forced for GL (`force_software`: the value of LIBGL_ALWAYS_SOFTWARE, null when unset).
bool gl_renders_in_software(std::span<const GlDevice> devices, const char* force_software);

// The devices of this machine (EGL's device enumeration); empty when EGL offers none.
std::vector<GlDevice> machine_gl_devices();

}  // namespace korvalix
