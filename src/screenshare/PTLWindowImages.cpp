#include "screenshare/PTLWindowImages.h"

#include "foundation/Bundle.h"
#include "screenshare/MouseCursorHelper.h"

namespace ptlimages {

QImage named(const QString& name) {
    return Bundle::mainBundleEx().imageNamed(name);
}

QImage named(const char* name) {
    return named(QString::fromLatin1(name));
}

QImage connectingFrame(int index) {
    return named(QString::asprintf(kConnectingFramePattern, index));
}

QStringList allNames() {
    QStringList names{kLoadingLogo,        kPhoneInUseLogo,    kTipsIcon,          kFileIcon,
                      kFileBadge,          "ptl_close_nor",    "ptl_close_over",   "ptl_close_press",
                      "skin_press_cursor", "skin_over_cursor", "arrow_cursor",     "topRightResize",
                      "topLeftResize",     "horizontalResize", "verticalResize",   "moveCursor",
                      "copyCursor",        "skin_mobile",      "skin_mobile_land", "skin_tab",
                      "skin_tab_land"};
    for (int k = 0; k < 105; ++k) {
        names << QString::asprintf(kConnectingFramePattern, k);
    }
    for (int k = 1; k <= 5; ++k) {
        names << QString::asprintf("ptl_tips_img_%02d", k);
    }
    for (int type = 1000; type <= 1021; ++type) {
        names << QString::fromLatin1(MouseCursorHelper::entryForType(type).image);
    }
    names.removeDuplicates();
    return names;
}

}  // namespace ptlimages
