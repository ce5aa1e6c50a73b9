// The start of an update download ends the phone session through the operator framework: the
// main controller and its children stop in order, as on any graceful stop.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/LiveUpdateController.h"

namespace {

TEST(UpdateSessionStopTest, DownloadStartStopsTheMainControllerGracefully) {
    ControllerFixture f;
    ASSERT_TRUE(f.connect(LoomWireConnectionTypeWifi));
    ASSERT_TRUE(f.confirmKMS());
    LoomWireMainController::setSharedInstance(f.controller.get());
    LiveUpdateHost host;
    host.closeMainWindowAndStopSession();
    ASSERT_TRUE(waitFor([&] { return f.controller->state() == MTOperator::Stopped; }));
    EXPECT_EQ(f.factory.kms->state(), MTOperator::Stopped);
    EXPECT_EQ(f.controller->mainChannel(), nullptr);
    LoomWireMainController::setSharedInstance(nullptr);
}

}  // namespace
