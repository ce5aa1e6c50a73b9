// The X11 input backend on a real X server (the test's own desktop session): the moves it reports
// on the desktop and while the pointer is held for the phone. A desktop move is the device's own
// motion, never a distance worked out from where the pointer is seen, so a pointer that another
// program puts somewhere (xdotool's moves to a point are warps), or that the backend puts
// somewhere itself when it takes and gives back the pointer, makes no move. While held, a move is
// its distance from the pin, and the pointer is put back there. Every event carries the count of
// captures and releases carried out before it was read.
//
// Each check moves the pointer and then makes one relative move of its own: the backend reports
// in the order the server made things, so the first move reported after the warps is that move
// exactly when the warps made none.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/x11input/X11InputBackend.h"
#include "support/PointerSupport.h"
#include "support/TestSupport.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

namespace {

using namespace std::chrono_literals;

bool relative(QPoint d) {
    return tvtest::xdotool({"mousemove_relative", "--", QString::number(d.x()), QString::number(d.y())});
}

class X11InputBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(QGuiApplication::primaryScreen());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        edge_ = QPoint(screen.right(), screen.center().y());
        pin_ = QPoint(screen.width() / 2, screen.height() / 2);
        std::string error;
        ASSERT_TRUE(backend_.start(
            [this](const X11RawInput& in) {
                if (in.kind == X11RawInput::Move) {
                    std::lock_guard lock(mutex_);
                    moves_.push_back(in);
                }
            },
            [](const std::string& why) { ADD_FAILURE() << why; }, &error))
            << error;
    }
    void TearDown() override { backend_.stop(); }

    std::size_t movesSoFar() {
        std::lock_guard lock(mutex_);
        return moves_.size();
    }
    // The first move reported after the first `from`, once there is one.
    std::optional<X11RawInput> moveAfter(std::size_t from) {
        std::optional<X11RawInput> found;
        tvtest::waitFor(
            [&] {
                std::lock_guard lock(mutex_);
                if (moves_.size() > from) {
                    found = moves_[from];
                }
                return found.has_value();
            },
            20000ms);
        return found;
    }
    bool pointerAt(QPoint p) {
        return tvtest::waitFor([&] { return QCursor::pos() == p; }, 20000ms);
    }
    // Makes the move `d` and expects it reported as the first move from `from` on: the distance
    // `d`, the pointer at `at` after it, and `epoch` commands carried out before it.
    void expectOnlyMove(std::size_t from, QPoint d, QPoint at, uint64_t epoch) {
        ASSERT_TRUE(relative(d));
        const auto move = moveAfter(from);
        ASSERT_TRUE(move) << "no move reported";
        EXPECT_EQ(std::pair(int(move->dx), int(move->dy)), std::pair(d.x(), d.y()));
        EXPECT_EQ(std::pair(move->rootX, move->rootY), std::pair(at.x(), at.y()));
        EXPECT_EQ(move->epoch, epoch);
    }

    X11InputBackend backend_;
    QPoint edge_, pin_;
    std::mutex mutex_;
    std::vector<X11RawInput> moves_;  // guarded by mutex_
};

TEST_F(X11InputBackendTest, ADesktopMoveIsTheDevicesMotionAndAWarpIsNone) {
    struct Case {
        const char* name;
        std::vector<QPoint> warps;
        QPoint move;
    };
    const Case cases[] = {
        {"a warp to a point", {QPoint(500, 300)}, QPoint(7, 0)},
        // Where the pointer is after a warp back from the edge is not a move back.
        {"a warp back from the edge", {edge_, edge_ - QPoint(9, 0)}, QPoint(3, -2)},
        {"a warp onto the edge", {edge_ - QPoint(300, 0), edge_}, QPoint(-4, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t from = movesSoFar();
        for (const QPoint p : c.warps) {
            ASSERT_TRUE(tvtest::movePointer(p));
        }
        expectOnlyMove(from, c.move, c.warps.back() + c.move, 0);
    }
}

// Taken at the edge the pointer is put at the pin, which is no move back from the edge; given back
// at the edge, the warp from the pin there is no desktop move either.
TEST_F(X11InputBackendTest, HeldMovesAreDistancesFromThePinAndTakingOrGivingBackIsNoMove) {
    ASSERT_TRUE(tvtest::movePointer(edge_));
    std::size_t from = movesSoFar();
    backend_.capture();
    ASSERT_TRUE(pointerAt(pin_));
    ASSERT_NO_FATAL_FAILURE(expectOnlyMove(from, QPoint(10, 0), pin_, 1));
    ASSERT_TRUE(pointerAt(pin_)) << "put back at the pin";
    from = movesSoFar();
    ASSERT_NO_FATAL_FAILURE(expectOnlyMove(from, QPoint(-25, 5), pin_, 1));
    ASSERT_TRUE(pointerAt(pin_));

    from = movesSoFar();
    backend_.release(edge_.x(), edge_.y());
    ASSERT_TRUE(pointerAt(edge_));
    ASSERT_NO_FATAL_FAILURE(expectOnlyMove(from, QPoint(-7, 0), edge_ - QPoint(7, 0), 2));
}

}  // namespace
