#include "shell/window_placement.h"

#include <algorithm>
#include <cstdint>

namespace korvalix {

namespace {

// Rounded to the nearest pixel, as the system scales sizes.
int scaled(int logical, unsigned dpi) {
  return static_cast<int>((static_cast<std::int64_t>(logical) * dpi + BASE_DPI / 2) / BASE_DPI);
}

}  // namespace

ScreenRect keep_inside(const ScreenRect& r, const ScreenRect& area) {
  const int width = std::clamp(r.width(), 0, std::max(area.width(), 0));
  const int height = std::clamp(r.height(), 0, std::max(area.height(), 0));
  const int left = std::clamp(r.left, area.left, area.left + std::max(area.width(), 0) - width);
  const int top = std::clamp(r.top, area.top, area.top + std::max(area.height(), 0) - height);
  return {left, top, left + width, top + height};
}

ScreenRect place_window(int width, int height, bool centered, const ScreenRect& work_area, unsigned dpi) {
  if (dpi == 0) dpi = BASE_DPI;
  const int w = scaled(width, dpi);
  const int h = scaled(height, dpi);
  ScreenRect r{work_area.left, work_area.top, work_area.left + w, work_area.top + h};
  if (centered) {
    const int dx = (work_area.width() - w) / 2;
    const int dy = (work_area.height() - h) / 2;
    r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  }
  return keep_inside(r, work_area);
}

}  // namespace korvalix
