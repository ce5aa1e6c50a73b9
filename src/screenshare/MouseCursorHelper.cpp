#include "screenshare/MouseCursorHelper.h"

#include <QPixmap>
#include <mutex>

#include "foundation/Bundle.h"

MouseCursorHelper& MouseCursorHelper::sharedInstance() {
    static std::mutex lock;
    static MouseCursorHelper* instance = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!instance) {
        instance = new MouseCursorHelper;
    }
    return *instance;
}

void MouseCursorHelper::setCursorTypeWithMode(int type, bool night) {
    type_ = type;
    isNightMode_ = night;
}

MouseCursorHelper::Entry MouseCursorHelper::entryForType(int type) {
    switch (type) {
    case 1001: return {"pointer_context_menu", 6.4, 5.333};
    case 1002: return {"pointer_hand", 2.4615, 5.333};
    case 1003: return {"pointer_help", 6.4, 5.333};
    case 1006: return {"pointer_cell", 2, 2};
    case 1008: return {"pointer_text", 2, 1.8824};
    case 1009: return {"pointer_vertical_text", 2, 1.8824};
    case 1010: return {"pointer_alias", 2, 2};
    case 1011: return {"pointer_copy", 2.909, 2};
    case 1012: return {"pointer_nodrop", 2.909, 2};
    case 1013: return {"pointer_all_scroll", 2, 2};
    case 1014: return {"pointer_horizontal_double_arrow", 2, 2.133};
    case 1015: return {"pointer_vertical_double_arrow", 2, 2};
    case 1016: return {"pointer_top_right_diagonal_double_arrow", 1.7778, 1.8824};
    case 1017: return {"pointer_top_left_diagonal_double_arrow", 1.8824, 2};
    case 1018: return {"pointer_zoom_in", 2.4615, 2.4615};
    case 1019: return {"pointer_zoom_out", 2.4615, 2.4615};
    case 1020: return {"pointer_grab", 2.4615, 1.8824};
    case 1021: return {"pointer_grabbing", 2.909, 2};
    default: return {"pointer_arrow", 3.556, 5.333};  // 1000, 1004, 1005, 1007 and unknown types
    }
}

QCursor MouseCursorHelper::createCursorWithType(int type) {
    const Entry e = entryForType(type);
    const QImage image = Bundle::mainBundleEx().imageNamed(QString::fromLatin1(e.image));
    if (image.isNull()) {
        return QCursor(Qt::ArrowCursor);
    }
    return QCursor(QPixmap::fromImage(image), int(image.width() / e.dx), int(image.height() / e.dy));
}

QCursor MouseCursorHelper::centred(const QString& name) {
    const QImage image = Bundle::mainBundleEx().imageNamed(name);
    if (image.isNull()) {
        return QCursor(Qt::ArrowCursor);
    }
    return QCursor(QPixmap::fromImage(image), image.width() / 2, image.height() / 2);
}

QCursor MouseCursorHelper::createMouseOverCursor() { return QCursor(Qt::PointingHandCursor); }
QCursor MouseCursorHelper::createPressCursor() { return centred(QStringLiteral("skin_press_cursor")); }
QCursor MouseCursorHelper::createArrowCursor() { return centred(QStringLiteral("arrow_cursor")); }
QCursor MouseCursorHelper::createResizeCursor(bool topRight) {
    return centred(topRight ? QStringLiteral("topRightResize") : QStringLiteral("topLeftResize"));
}
QCursor MouseCursorHelper::createCircleCursor() { return centred(QStringLiteral("skin_over_cursor")); }
QCursor MouseCursorHelper::createLeftRightCursor(bool horizontal) {
    return centred(horizontal ? QStringLiteral("horizontalResize") : QStringLiteral("verticalResize"));
}
QCursor MouseCursorHelper::createMoveCursor() { return centred(QStringLiteral("moveCursor")); }
QCursor MouseCursorHelper::createCopyCursor() { return centred(QStringLiteral("copyCursor")); }
