// Real keyboard and pointer input for the windowed tests, through xdotool on the test's own X
// server. Every call is bounded: a helper that does not end in time is ended and says so on
// stderr, so a stall shows in the failing test's output instead of as an unexplained pause.
#pragma once

#include <QCursor>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <cstdio>

#include "support/WindowManagerSync.h"

namespace tvtest {

// Runs xdotool with `args`; true when it ran to its end and succeeded.
inline bool xdotool(const QStringList& args, int boundMs = 10000) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(boundMs)) {
        std::fprintf(stderr, "xdotool %s: no end within %d ms, ended\n", qPrintable(args.join(' ')), boundMs);
        p.kill();
        p.waitForFinished(boundMs);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Moves the pointer to `global` and returns once the server has it there. xdotool's --sync
// waits for the pointer to leave the place it was at, so a move onto the pointer's own place
// would never end: such a move steps a pixel aside first, which also gives the window under
// the pointer the fresh motion a hover test expects.
inline bool movePointer(QPoint global) {
    auto moveSynced = [](QPoint to) {
        return xdotool({"mousemove", "--sync", QString::number(to.x()), QString::number(to.y())});
    };
    if (QCursor::pos() == global && !moveSynced(global + QPoint(global.x() > 0 ? -1 : 1, 0))) {
        return false;
    }
    return moveSynced(global);
}

// Where the X server has the window `window` (an X window id, as xdotool names it): the window
// manager may place a window without its client hearing of it, so a client's own idea of its
// position can be stale. Empty when xdotool does not answer in time.
inline QRect windowGeometry(const QString& window, int boundMs = 10000) {
    QProcess p;
    p.start(QStringLiteral("xdotool"),
            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    if (!p.waitForFinished(boundMs)) {
        std::fprintf(stderr, "xdotool getwindowgeometry %s: no end within %d ms, ended\n", qPrintable(window),
                     boundMs);
        p.kill();
        p.waitForFinished(boundMs);
        return {};
    }
    QMap<QString, int> g;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        g[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    }
    return QRect(g.value("X"), g.value("Y"), g.value("WIDTH"), g.value("HEIGHT"));
}

// A click that has reached the window under the pointer, not one the window manager still holds.
inline bool clickAt(QPoint global, int button = 1) {
    return movePointer(global) && xdotool({"click", QString::number(button)}) && windowManagerCaughtUp();
}

}  // namespace tvtest
