// Small helpers that the full-screen window's files share: the side buttons' size and cell
// type, and the phone-screen window whose views it borrows.
#pragma once

#include "screenshare/FullScreenButtonCells.h"
#include "screenshare/PTLWindowController.h"
#include "widgets/MTButton.h"

namespace ptlfullscreen {

inline constexpr int kButtonSide = 47;

inline PTLWindowController* phoneWindow() {
    return PTLWindowController::hasInstance() ? PTLWindowController::sharedInstance() : nullptr;
}

inline SkinContentView* skin() {
    auto* w = phoneWindow();
    return w ? w->skinContentView() : nullptr;
}

inline void setCellType(MTTrackingButton* b, int type) {
    if (auto* cell = b->cellAs<MTFullScreenButtonCell>()) {
        cell->setFullScreenButtonType(type);
    }
    b->update();
}

}  // namespace ptlfullscreen
