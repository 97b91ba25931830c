#include "shell/window_placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace korvalix {

namespace {

// Rounded to the nearest pixel, as the system scales sizes.
int scaled(int logical, unsigned dpi) {
  return static_cast<int>((static_cast<std::int64_t>(logical) * dpi + BASE_DPI / 2) / BASE_DPI);
}

struct FittedSize {
  int width = 0;
  int height = 0;
  double zoom = 1.0;
};

// The scaled size, shrunk with its proportions where the area is smaller in either direction. The
// zoom is taken from the rounded size, so the page at that zoom is never larger than the window.
FittedSize fitted_size(int width, int height, const ScreenRect& area, unsigned dpi) {
  if (dpi == 0) dpi = BASE_DPI;
  FittedSize out{scaled(width, dpi), scaled(height, dpi), 1.0};
  const int area_w = std::max(area.width(), 0);
  const int area_h = std::max(area.height(), 0);
  if (out.width <= 0 || out.height <= 0 || (out.width <= area_w && out.height <= area_h)) return out;
  const double factor = std::min(static_cast<double>(area_w) / out.width, static_cast<double>(area_h) / out.height);
  const int w = std::clamp(static_cast<int>(std::lround(out.width * factor)), 0, area_w);
  const int h = std::clamp(static_cast<int>(std::lround(out.height * factor)), 0, area_h);
  out.zoom = std::min(static_cast<double>(w) / out.width, static_cast<double>(h) / out.height);
  out.width = w;
  out.height = h;
  return out;
}

}  // namespace

ScreenRect keep_inside(const ScreenRect& r, const ScreenRect& area) {
  const int width = std::clamp(r.width(), 0, std::max(area.width(), 0));
  const int height = std::clamp(r.height(), 0, std::max(area.height(), 0));
  const int left = std::clamp(r.left, area.left, area.left + std::max(area.width(), 0) - width);
  const int top = std::clamp(r.top, area.top, area.top + std::max(area.height(), 0) - height);
  return {left, top, left + width, top + height};
}

WindowFit fit_window(int width, int height, bool centered, const ScreenRect& work_area, unsigned dpi) {
  const FittedSize size = fitted_size(width, height, work_area, dpi);
  ScreenRect r{work_area.left, work_area.top, work_area.left + size.width, work_area.top + size.height};
  if (centered) {
    const int dx = (work_area.width() - size.width) / 2;
    const int dy = (work_area.height() - size.height) / 2;
    r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  }
  return {keep_inside(r, work_area), size.zoom};
}

WindowFit refit_window(const ScreenRect& current, int width, int height, const ScreenRect& work_area, unsigned dpi) {
  const FittedSize size = fitted_size(width, height, work_area, dpi);
  // The centre in 64 bits: a rectangle from a message may hold any values.
  const std::int64_t cx = (static_cast<std::int64_t>(current.left) + current.right) / 2;
  const std::int64_t cy = (static_cast<std::int64_t>(current.top) + current.bottom) / 2;
  const auto clamp_int = [](std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, -(1 << 29), 1 << 29));
  };
  const int left = clamp_int(cx - size.width / 2);
  const int top = clamp_int(cy - size.height / 2);
  return {keep_inside({left, top, left + size.width, top + size.height}, work_area), size.zoom};
}

}  // namespace korvalix
