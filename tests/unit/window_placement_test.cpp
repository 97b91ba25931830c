// Where the window opens: scaled for the monitor, centred, and always inside the work area, also
// where the scaled window is larger than the area.
#include "shell/window_placement.h"

#include <gtest/gtest.h>

#include <climits>

namespace korvalix {
namespace {

// A move to another monitor (the system's suggested rectangle on a change of scale).
TEST(WindowPlacement, ARectangleOutsideTheAreaIsBroughtInAndShrunkOnlyWhereItMustBe) {
  const ScreenRect area{0, 0, 1200, 850};
  EXPECT_EQ(keep_inside({-60, 5, 1260, 845}, area), (ScreenRect{0, 5, 1200, 845}));
  EXPECT_EQ(keep_inside({1000, 700, 1880, 1260}, area), (ScreenRect{320, 290, 1200, 850}));
  EXPECT_EQ(keep_inside({-500, -500, -100, -200}, area), (ScreenRect{0, 0, 400, 300}));
  EXPECT_EQ(keep_inside({10, 20, 890, 580}, area), (ScreenRect{10, 20, 890, 580}));
}


struct FitCase {
  const char* what;
  ScreenRect work_area;
  unsigned dpi;
  ScreenRect expected;
  double zoom;
};

// What the page shows at the fitted window: its 880 x 560 layout, never cut, and at most a pixel
// of room to spare in the tighter direction.
void expect_page_fits(const char* what, const WindowFit& fit, unsigned dpi) {
  const double scale = (dpi ? dpi : BASE_DPI) / static_cast<double>(BASE_DPI) * fit.zoom;
  EXPECT_GE(fit.rect.width() / scale, 880 - 1e-9) << what;
  EXPECT_GE(fit.rect.height() / scale, 560 - 1e-9) << what;
  EXPECT_LT(std::min(fit.rect.width() / scale - 880, fit.rect.height() / scale - 560), 1.0 / scale) << what;
}

void expect_inside(const char* what, const ScreenRect& r, const ScreenRect& area) {
  EXPECT_GE(r.left, area.left) << what;
  EXPECT_GE(r.top, area.top) << what;
  EXPECT_LE(r.right, area.right) << what;
  EXPECT_LE(r.bottom, area.bottom) << what;
}

TEST(WindowFit, AWindowLargerThanTheWorkAreaShrinksWithItsProportionsAndThePageIsZoomedToMatch) {
  const FitCase cases[] = {
      {"fits at 100 %: as placed, no zoom", {0, 0, 1920, 1040}, 96, {520, 240, 1400, 800}, 1.0},
      {"fits at 150 %", {0, 0, 1920, 1040}, 144, {300, 100, 1620, 940}, 1.0},
      {"a taskbar at the top moves the area", {0, 48, 1920, 1080}, 96, {520, 284, 1400, 844}, 1.0},
      {"a monitor left of the main one", {-1920, 0, 0, 1040}, 96, {-1400, 240, -520, 800}, 1.0},
      {"exactly the area's size", {0, 0, 1320, 840}, 144, {0, 0, 1320, 840}, 1.0},
      // 1320 x 840 on 1024 x 700: the width decides, 1024 x 652 and the page at 1024 / 1320.
      {"1024 x 700 at 150 %", {0, 0, 1024, 700}, 144, {0, 24, 1024, 676}, 1024.0 / 1320},
      {"1024 x 660 at 150 % (a taskbar)", {0, 0, 1024, 660}, 144, {0, 4, 1024, 656}, 1024.0 / 1320},
      {"a low screen: the height decides", {0, 0, 1280, 500}, 96, {247, 0, 1033, 500}, 500.0 / 560},
      {"200 % on a monitor away from the origin", {100, 30, 1700, 1030}, 192, {114, 30, 1685, 1030}, 1571.0 / 1760},
      {"no scale given counts as 100 %", {0, 0, 800, 600}, 0, {0, 45, 800, 554}, 509.0 / 560},
  };
  for (const FitCase& c : cases) {
    const WindowFit fit = fit_window(880, 560, true, c.work_area, c.dpi);
    EXPECT_EQ(fit.rect, c.expected) << c.what << ": " << fit.rect.left << "," << fit.rect.top << " "
                                    << fit.rect.right << "," << fit.rect.bottom;
    EXPECT_NEAR(fit.zoom, c.zoom, 1e-9) << c.what;
    EXPECT_LE(fit.zoom, 1.0) << c.what;
    expect_inside(c.what, fit.rect, c.work_area);
    expect_page_fits(c.what, fit, c.dpi);
  }
  const WindowFit corner = fit_window(880, 560, false, {-1024, 0, 0, 700}, 144);
  EXPECT_EQ(corner.rect, (ScreenRect{-1024, 0, 0, 652}));
  EXPECT_EQ(fit_window(880, 560, false, {-1920, 40, 0, 1080}, 96).rect, (ScreenRect{-1920, 40, -1040, 600}));
}

struct RefitCase {
  const char* what;
  ScreenRect current;
  ScreenRect work_area;
  unsigned dpi;
  ScreenRect expected;
  double zoom;
};

// A change of scale keeps the window where it was (its centre), sized for the new scale and the
// monitor it is now on; nothing of the old rectangle but its centre is used.
TEST(WindowFit, AChangeOfScaleResizesAroundTheCentreInsideTheNewMonitor) {
  const RefitCase cases[] = {
      {"100 % to 150 %, room to spare", {520, 240, 1400, 800}, {0, 0, 1920, 1040}, 144, {300, 100, 1620, 940}, 1.0},
      {"150 % back to 100 %", {300, 100, 1620, 940}, {0, 0, 1920, 1040}, 96, {520, 240, 1400, 800}, 1.0},
      {"near the edge: moved inside", {1500, 600, 2380, 1160}, {0, 0, 1920, 1040}, 96, {1040, 480, 1920, 1040}, 1.0},
      {"onto a small 150 % monitor right of the first", {1900, 100, 2780, 660}, {1920, 0, 2944, 700}, 144,
       {1920, 48, 2944, 700}, 1024.0 / 1320},
      {"a rectangle of extreme values", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 1920, 1040}, 96,
       {0, 0, 880, 560}, 1.0},
      {"a rectangle far outside", {INT_MAX - 10, INT_MIN, INT_MAX, INT_MIN + 10}, {0, 0, 1920, 1040}, 144,
       {600, 0, 1920, 840}, 1.0},
  };
  for (const RefitCase& c : cases) {
    const WindowFit fit = refit_window(c.current, 880, 560, c.work_area, c.dpi);
    EXPECT_EQ(fit.rect, c.expected) << c.what << ": " << fit.rect.left << "," << fit.rect.top << " "
                                    << fit.rect.right << "," << fit.rect.bottom;
    EXPECT_NEAR(fit.zoom, c.zoom, 1e-9) << c.what;
    expect_inside(c.what, fit.rect, c.work_area);
    expect_page_fits(c.what, fit, c.dpi);
  }
}

}  // namespace
}  // namespace korvalix
