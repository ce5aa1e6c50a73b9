// The phone's pointer icon as a cursor: the phone reports a numbered icon type (1000 arrow to
// 1021 grabbing) and the helper remembers it and makes the matching cursor from the bundle's
// images, with the hot spot at the image size divided by the type's divisors. It also makes the
// few cursors of the skin and the full-screen controls.
//
// Threads: the instance is created under a lock; everything else on the main thread.
#pragma once

#include <QCursor>
#include <QPointF>
#include <QString>

class MouseCursorHelper {
public:
    static MouseCursorHelper& sharedInstance();

    void setCursorTypeWithMode(int type, bool night);
    int getCursorType() const { return type_; }
    bool nightModeAvailable() const { return isNightMode_; }

    // The cursor for a phone pointer type; the system arrow when its image is missing.
    static QCursor createCursorWithType(int type);
    // Image name and hot-spot divisors of a type (types outside 1000-1021 give the arrow's).
    struct Entry {
        const char* image;
        double dx, dy;
    };
    static Entry entryForType(int type);

    static QCursor createMouseOverCursor();
    static QCursor createPressCursor();
    static QCursor createArrowCursor();
    static QCursor createResizeCursor(bool topRight);
    static QCursor createCircleCursor();
    static QCursor createLeftRightCursor(bool horizontal);
    static QCursor createMoveCursor();
    static QCursor createCopyCursor();

private:
    static QCursor centred(const QString& image);
    int type_ = 0;
    bool isNightMode_ = false;
};
