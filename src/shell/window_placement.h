#pragma once
// Where the window opens: its logical size scaled for the monitor, kept inside the monitor's work
// area (a window larger than the area is made as large as the area). Device pixels throughout.
namespace korvalix {

struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const ScreenRect&) const = default;
};

inline constexpr unsigned BASE_DPI = 96;

// `r` moved, and where it cannot fit made smaller, so that it lies inside `area`.
ScreenRect keep_inside(const ScreenRect& r, const ScreenRect& area);

// The window of `width` × `height` logical pixels at `dpi` (0: the base scale), centred in the work
// area or at its top left corner, inside it.
ScreenRect place_window(int width, int height, bool centered, const ScreenRect& work_area, unsigned dpi);

}  // namespace korvalix
