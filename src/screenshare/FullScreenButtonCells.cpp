#include "screenshare/FullScreenButtonCells.h"

namespace {

const char* const kFullStates[5] = {"_nor", "_over", "_press", "_sel", "_disa"};

const char* const kDownUpBases[4] = {"bottom_btn_home", "bottom_btn_menu", "bottom_btn_back",
                                     "bottom_btn_recent"};
const char* const kDownUpStates[3] = {"_nor", "_over", "_press"};

}  // namespace

QString MTFullScreenButtonCell::imageFormatWithType(int type) {
    static const char* const bases[kTypeCount] = {
        "full_size",    "full_rotate_le", "full_rotate_ri", "full_menu",    "full_appswitch_menu",
        "full_home",    "full_back",      "full_hide",      "full_capture", "full_symmetric_screen",
        "full_sendurl", "full_hotspot"};
    return type >= 0 && type < kTypeCount ? QString::fromLatin1(bases[type]) : QString();
}

void MTFullScreenButtonCell::setFullScreenButtonType(int type) {
    fullScreenButtonType_ = type;
    const QString base = imageFormatWithType(type);
    if (!base.isEmpty()) {
        loadedBase_ = base;
    }
}

QString MTFullScreenButtonCell::imageName(int type, int state) const {
    const QString base = imageFormatWithType(type);
    if (base.isEmpty() || state < 0 || state > 4) {
        return {};
    }
    return base + QLatin1String(kFullStates[state]);
}

QString MTFullScreenButtonCell::imageFileNameWithState() const {
    const int state = buttonState();
    if (loadedBase_.isEmpty() || state < 0 || state > 4) {
        return {};
    }
    return loadedBase_ + QLatin1String(kFullStates[state]);
}

QString DownUpControlButtonCell::imageFormatWithType(int type) {
    return type >= 0 && type < 4 ? QString::fromLatin1(kDownUpBases[type]) : QString();
}

QString DownUpControlButtonCell::imageName(int type, int state) const {
    const QString base = imageFormatWithType(type);
    if (base.isEmpty() || state < 0 || state > 2) {
        return {};
    }
    return base + QLatin1String(kDownUpStates[state]);
}
