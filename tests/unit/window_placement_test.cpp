// Where the window opens: scaled for the monitor, centred, and always inside the work area, also
// where the scaled window is larger than the area.
#include "shell/window_placement.h"

#include <gtest/gtest.h>

namespace korvalix {
namespace {

struct PlacementCase {
  const char* what;
  ScreenRect work_area;
  unsigned dpi;
  ScreenRect expected;
};

TEST(WindowPlacement, TheWindowOpensCentredInsideTheWorkAreaAtEveryScale) {
  const PlacementCase cases[] = {
      {"100 %, room to spare", {0, 0, 1920, 1040}, 96, {520, 240, 1400, 800}},
      {"no scale given counts as 100 %", {0, 0, 1920, 1040}, 0, {520, 240, 1400, 800}},
      {"150 % is 1320 x 840", {0, 0, 1920, 1040}, 144, {300, 100, 1620, 940}},
      {"a taskbar at the top moves the area", {0, 48, 1920, 1080}, 96, {520, 284, 1400, 844}},
      {"a monitor left of the main one", {-1920, 0, 0, 1040}, 96, {-1400, 240, -520, 800}},
      // 1320 x 840 on 1200 x 850: as wide as the area, not 60 pixels out on each side.
      {"150 % wider than the area", {0, 0, 1200, 850}, 144, {0, 5, 1200, 845}},
      {"200 % larger than the area both ways", {100, 30, 1700, 1030}, 192, {100, 30, 1700, 1030}},
      {"a scale of 100 dpi rounds to whole pixels", {0, 0, 1920, 1040}, 100, {501, 228, 1418, 811}},
  };
  for (const PlacementCase& c : cases) {
    const ScreenRect r = place_window(880, 560, true, c.work_area, c.dpi);
    EXPECT_EQ(r, c.expected) << c.what << ": " << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    EXPECT_GE(r.left, c.work_area.left) << c.what;
    EXPECT_GE(r.top, c.work_area.top) << c.what;
    EXPECT_LE(r.right, c.work_area.right) << c.what;
    EXPECT_LE(r.bottom, c.work_area.bottom) << c.what;
  }
}

TEST(WindowPlacement, AWindowThatIsNotCentredOpensAtTheAreasTopLeft) {
  EXPECT_EQ(place_window(880, 560, false, {-1920, 40, 0, 1080}, 96), (ScreenRect{-1920, 40, -1040, 600}));
}

// A move to another monitor (the system's suggested rectangle on a change of scale).
TEST(WindowPlacement, ARectangleOutsideTheAreaIsBroughtInAndShrunkOnlyWhereItMustBe) {
  const ScreenRect area{0, 0, 1200, 850};
  EXPECT_EQ(keep_inside({-60, 5, 1260, 845}, area), (ScreenRect{0, 5, 1200, 845}));
  EXPECT_EQ(keep_inside({1000, 700, 1880, 1260}, area), (ScreenRect{320, 290, 1200, 850}));
  EXPECT_EQ(keep_inside({-500, -500, -100, -200}, area), (ScreenRect{0, 0, 400, 300}));
  EXPECT_EQ(keep_inside({10, 20, 890, 580}, area), (ScreenRect{10, 20, 890, 580}));
}

}  // namespace
}  // namespace korvalix
