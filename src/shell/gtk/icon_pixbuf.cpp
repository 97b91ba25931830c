/*
 * Wraps an icon's RGBA bytes, copied into GBytes, as an 8-bit pixbuf with alpha whose rows are
 * width times four bytes.
 */
#include "shell/gtk/icon_pixbuf.h"

namespace korvalix {

GdkPixbuf* icon_pixbuf(const IconPixels& icon) {
  if (icon.rgba.empty()) return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace korvalix
