// What the start windows and the no-USB window need of the application core: the count of open
// application windows and the window most recently shown. Nothing in the running application
// makes these windows, so nothing provides the host; the empty bodies stand in.
//
// Threads: the main thread.
#pragma once

#include <QRectF>

class QWidget;

class StartWindowsHost {
public:
    virtual ~StartWindowsHost() = default;
    // Moves the count of open application windows up or down; answers the new count.
    virtual int changeWindowCount(bool /*up*/) { return 0; }
    virtual void setRecentlyShowedWindowFrame(QWidget* /*window*/, const QRectF& /*frame*/) {}
};
