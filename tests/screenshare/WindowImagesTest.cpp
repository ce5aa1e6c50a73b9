// Every image the phone-screen window asks for is painted by the build: the fixed-size ones
// (skins, cursors, the connecting frames, tips) at 1x, the buttons of the full-screen column,
// the skin's phone keys and the tool box at 1x and 2x. A missing name is a failure here, not a
// blank button or an invisible cursor on the phone's screen.
#include <gtest/gtest.h>

#include "PTLControllerTestSupport.h"
#include "foundation/Bundle.h"
#include "screenshare/FullScreenButtonCells.h"
#include "screenshare/NewToolBoxView.h"
#include "screenshare/PTLWindowImages.h"

namespace {

QStringList absent(const QStringList& names, const QString& suffix) {
    QStringList missing;
    for (const QString& name : names) {
        if (Bundle::mainBundleEx().imageNamed(name + suffix).isNull()) {
            missing << name + suffix;
        }
    }
    return missing;
}

TEST(WindowImages, FixedSizeImagesArePainted) {
    ensureTestApp();
    const QStringList names = ptlimages::allNames();
    ASSERT_TRUE(names.contains("vyn_live_connecting_104"));
    EXPECT_EQ(absent(names, QString()), QStringList());
}

TEST(WindowImages, ButtonImagesArePaintedAtOneAndTwoTimes) {
    ensureTestApp();
    QStringList names = MTFullScreenButtonCell().allImageNames() + DownUpControlButtonCell().allImageNames();
    for (int type = ItemToolBoxView::AlwaysOnTop; type <= ItemToolBoxView::SideBySide; ++type) {
        for (bool selected : {false, true}) {
            for (int state = ItemToolBoxView::Normal; state <= ItemToolBoxView::Disabled; ++state) {
                names << ItemToolBoxView::imageNameFor(type, selected, state);
            }
        }
    }
    names.removeAll(QString());
    names.removeDuplicates();
    ASSERT_GT(names.size(), 60);
    EXPECT_EQ(absent(names, QString()), QStringList());
    EXPECT_EQ(absent(names, "@2x"), QStringList());
}

}  // namespace
