#pragma once
// Where the window opens: its logical size scaled for the monitor, kept inside the monitor's work
// area. Device pixels throughout.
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

// A window whose page has a fixed size: where the scaled window is larger than the work area, the
// whole window is made smaller with its proportions kept, and the page is shown at `zoom` (below 1)
// so that all of it stays in view. `zoom` is 1 where the window fits.
struct WindowFit {
  ScreenRect rect;
  double zoom = 1.0;
  bool operator==(const WindowFit&) const = default;
};

// The window at its opening place: centred in the work area, or at its top left corner.
WindowFit fit_window(int width, int height, bool centered, const ScreenRect& work_area, unsigned dpi);

// The window after a change of scale: sized for `dpi` and the work area as above, around the centre
// of its `current` rectangle, moved inside the area where it would stick out.
WindowFit refit_window(const ScreenRect& current, int width, int height, const ScreenRect& work_area, unsigned dpi);

}  // namespace korvalix
