// The bounds of the frame parameters: each refused value names its field, sane values pass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "support/ThrownMessage.h"
#include "common/utError.h"
#include "frames/utFrameGeometry.h"
#include "frames/utFrameLimits.h"

namespace tessaro {
namespace {

TEST(FrameLimitsTest, RefusedValuesNameTheirField) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const struct {
    const char* name;
    std::function<void(TFrameParameters&)> change;
    const char* field;  // nullptr: accepted
  } cases[] = {
      {"fresh parameters", [](TFrameParameters&) {}, nullptr},
      {"scale factor of 1e308", [](TFrameParameters& p) { p.ScaleFactor = 1e308; }, "ScaleFactor"},
      {"infinite scale factor", [&](TFrameParameters& p) { p.ScaleFactor = inf; }, "ScaleFactor"},
      {"zero scale factor", [](TFrameParameters& p) { p.ScaleFactor = 0; }, "ScaleFactor"},
      {"negative band", [](TFrameParameters& p) { p.InnerOuterDistance = -1; }, "InnerOuterDistance"},
      {"grid of 1 m at 1:10000", [](TFrameParameters& p) { p.GridType = 1, p.GridInterval = 1; }, "GridInterval"},
      {"grid of 100 m at 1:10000", [](TFrameParameters& p) { p.GridType = 1, p.GridInterval = 100; }, nullptr},
      {"zero grid without a grid", [](TFrameParameters& p) { p.GridType = 0, p.GridInterval = 0; }, nullptr},
      {"crosshairs without arms", [](TFrameParameters& p) { p.GridType = 2, p.CrossArmLength = 0; },
       "CrossArmLength"},
      {"graticule of 1e-8 degrees",
       [](TFrameParameters& p) { p.GridType = 3, p.GraticuleLonStep = 1e-8, p.GraticuleLatStep = 0.1; },
       "GraticuleLonStep"},
      {"graticule without a latitude step",
       [](TFrameParameters& p) { p.GridType = 3, p.GraticuleLonStep = 0.1, p.GraticuleLatStep = 0; },
       "GraticuleLatStep"},
      {"graticule of 225 seconds",
       [](TFrameParameters& p) { p.GridType = 3, p.GraticuleLonStep = 0.0625, p.GraticuleLatStep = 0.0417; },
       nullptr},
      {"margin not a number", [&](TFrameParameters& p) { p.MainTitleMargin = nan; }, "MainTitleMargin"},
      {"diagram of no width", [](TFrameParameters& p) { p.DiagramOn = true, p.DiagramWidth = 0, p.DiagramHeight = 5; },
       "DiagramWidth"},
      {"scale bar of no length", [](TFrameParameters& p) { p.ScaleBarOn = true, p.ScaleBarLength = 0; },
       "ScaleBarLength"},
      {"font of 1e6 points", [](TFrameParameters& p) { p.CornerFont.font.setPointSizeF(1e6); }, "CornerFont"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFrameParameters p;
    p.DiagramWidth = p.DiagramHeight = 100;
    c.change(p);
    const QString message = test::MessageOf([&] { ValidateFrameParameters(p); });
    if (c.field)
      EXPECT_TRUE(message.contains(QLatin1String(c.field))) << message.toStdString();
    else
      EXPECT_TRUE(message.isEmpty()) << message.toStdString();
  }
}

TEST(FrameLimitsTest, GridsOfTooManyLinesPerSheetAreRefused) {
  EXPECT_FALSE(CrosshairPositions(0, 5000, 1000, 0).empty());
  EXPECT_TRUE(test::MessageOf([] { CrosshairPositions(0, 1e7, 1, 0); }).contains("GridInterval"));
  EXPECT_TRUE(test::MessageOf([] { GraticuleValues(116, 117, 1e-8); }).contains("GraticuleLonStep"));
  EXPECT_TRUE(test::MessageOf([] { KmGridLines(0, 1e9, 0, 10, 0, 0, 1e9); }).contains("GridInterval"));
}

}  // namespace
}  // namespace tessaro
