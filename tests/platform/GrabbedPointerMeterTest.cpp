// The held pointer's moves: motion the server made before it carried out the last warp to the
// pin goes on from the previous position, motion made after it from the pin, and the warp's own
// event is no move.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/x11input/GrabbedPointerMeter.h"

namespace {

constexpr int kPinX = 960, kPinY = 540;

// One step: a warp to the pin asked for with `serial` from (x, y), or a motion event with
// `serial` at (x, y) and the move it should give.
struct Step {
    bool warp;
    unsigned long serial;
    int x, y;
    std::optional<GrabbedPointerMeter::Move> want;
};

Step warpFrom(unsigned long serial, int x, int y) {
    return {true, serial, x, y, std::nullopt};
}
Step motion(unsigned long serial, int x, int y, std::optional<GrabbedPointerMeter::Move> want) {
    return {false, serial, x, y, want};
}
GrabbedPointerMeter::Move move(int dx, int dy, bool warpBack) {
    return {dx, dy, warpBack};
}

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(GrabbedPointerMeterTest, MovesAreMeasuredFromWherePointerWasWhenTheServerMadeThem) {
    const Case cases[] = {
        {"the capture's warp and its own event",
         {warpFrom(26, 1919, 540), motion(26, kPinX, kPinY, std::nullopt),
          motion(27, 970, 540, move(10, 0, true))}},
        // Made at the edge after the grab, before the warp: not the distance from the pin (959
        // to the right).
        {"motion at the edge before the capture's warp",
         {warpFrom(26, 1919, 540), motion(25, 1919, 540, std::nullopt),
          motion(26, kPinX, kPinY, std::nullopt)}},
        {"a small move back before the capture's warp stays small",
         {warpFrom(26, 1919, 540), motion(25, 1915, 541, move(-4, 1, false)),
          motion(26, kPinX, kPinY, std::nullopt)}},
        // A fast pointer: two moves made before the backend put it back once. The second is 10
        // on from the first, not 20 from the pin.
        {"moves made before the warp back are not counted twice",
         {warpFrom(26, 1919, 540), motion(26, kPinX, kPinY, std::nullopt),
          motion(27, 970, 540, move(10, 0, true)), warpFrom(28, 970, 540),
          motion(27, 980, 540, move(10, 0, false)), motion(27, 985, 545, move(5, 5, false)),
          motion(28, kPinX, kPinY, std::nullopt), motion(29, 950, 530, move(-10, -10, true))}},
        {"a move made after the warp that happens to end at the pin is no move",
         {warpFrom(40, 900, 540), motion(41, kPinX, kPinY, std::nullopt),
          motion(41, 961, 540, move(1, 0, true))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrabbedPointerMeter meter;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (s.warp) {
                meter.warping(s.serial, s.x, s.y, kPinX, kPinY);
                continue;
            }
            const auto got = meter.moved(s.serial, s.x, s.y);
            ASSERT_EQ(got.has_value(), s.want.has_value()) << "step " << i;
            if (got) {
                EXPECT_EQ(got->dx, s.want->dx) << "step " << i;
                EXPECT_EQ(got->dy, s.want->dy) << "step " << i;
                EXPECT_EQ(got->warpBack, s.want->warpBack) << "step " << i;
            }
        }
    }
}

}  // namespace
