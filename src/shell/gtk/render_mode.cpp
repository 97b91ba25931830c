/*
 * Decides whether GL would run on the CPU by listing EGL devices and checking each one for a DRM
 * node this process can open. machine_gl_devices gathers each device's extension string, node path
 * and the result of an open test. gl_renders_in_software then reports software unless the force
 * value is false and some device is DRM-backed, is not marked as Mesa's software device, and has a
 * usable node.
 */
#include "shell/gtk/render_mode.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>

namespace korvalix {

namespace {

bool has_extension(std::string_view list, std::string_view name) {
  // Splits on whitespace and compares whole tokens, so a name that is only a prefix of a listed
  // extension does not match.
  std::istringstream words{std::string(list)};
  std::string word;
  while (words >> word) {
    if (word == name) return true;
  }
  return false;
}

// Mesa's reading of a yes/no variable.
bool truthy(const char* value) {
  if (!value) return false;
  std::string v(value);
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Compared after lowercasing, so "TRUE" and "Yes" count while "on" and "2" do not.
  return v == "1" || v == "true" || v == "yes" || v == "y";
}

}  // namespace

bool gl_renders_in_software(std::span<const GlDevice> devices, const char* force_software) {
  if (truthy(force_software)) return true;
  // One qualifying device is enough, and an empty list therefore yields true.
  return std::none_of(devices.begin(), devices.end(), [](const GlDevice& d) {
    const bool drm = has_extension(d.extensions, "EGL_EXT_device_drm") ||
                     has_extension(d.extensions, "EGL_EXT_device_drm_render_node");
    return drm && !has_extension(d.extensions, "EGL_MESA_device_software") && !d.node.empty() && d.node_usable;
  });
}

std::vector<GlDevice> machine_gl_devices() {
  std::vector<GlDevice> out;
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!client || !has_extension(client, "EGL_EXT_device_enumeration") || !has_extension(client, "EGL_EXT_device_query"))
    return out;
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto device_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!query_devices || !device_string) return out;
  EGLint count = 0;
  // The first call only counts the devices. The second fills the array and may report fewer, so
  // the vector is trimmed to the count it returns.
  if (!query_devices(0, nullptr, &count) || count <= 0) return out;
  std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
  if (!query_devices(count, devices.data(), &count)) return out;
  devices.resize(static_cast<std::size_t>(std::max<EGLint>(count, 0)));
  for (EGLDeviceEXT device : devices) {
    GlDevice d;
    if (const char* ext = device_string(device, EGL_EXTENSIONS)) d.extensions = ext;
    const char* node = has_extension(d.extensions, "EGL_EXT_device_drm_render_node")
                           ? device_string(device, EGL_DRM_RENDER_NODE_FILE_EXT)
                           : nullptr;
    if (!node && has_extension(d.extensions, "EGL_EXT_device_drm")) node = device_string(device, EGL_DRM_DEVICE_FILE_EXT);
    if (node) {
      d.node = node;
      // Opening read-write is the access test; the descriptor is closed at once.
      const int fd = open(node, O_RDWR | O_CLOEXEC);
      d.node_usable = fd >= 0;
      if (fd >= 0) close(fd);
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace korvalix
