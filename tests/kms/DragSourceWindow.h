// Another application's window holding files to drag (the drag-source test program), for the drop
// tests' real drags under Xvfb, and xdotool run to its end while the event loop runs.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include "support/TestSupport.h"

namespace kmstest {

inline bool xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return tvtest::waitFor([&] { return p.state() == QProcess::NotRunning; }) && p.exitCode() == 0;
}

// The source window at (x, y) of the screen with `files`; ended, the button let go first, when the
// test stops it or this goes.
class DragSourceWindow {
public:
    ~DragSourceWindow() {
        if (process_.state() != QProcess::NotRunning) {
            stop();
        }
    }
    ::testing::AssertionResult start(const QString& program, int x, int y, const QStringList& files) {
        process_.start(program, QStringList{QString::number(x), QString::number(y)} + files);
        if (!waitForOutput("shown")) {
            return ::testing::AssertionFailure()
                   << "the drag source did not show: " << process_.readAllStandardError().constData();
        }
        return ::testing::AssertionSuccess();
    }
    // Presses on the window (it shows at (20, 40), so (100, 120) is inside it) and drags to (x, y)
    // in steps, holding the button.
    bool dragTo(int x, int y) {
        if (!xdotool({"mousemove", "100", "120"}) || !xdotool({"mousedown", "1"})) {
            return false;
        }
        for (int step = 1; step <= 4; ++step) {
            if (!xdotool({"mousemove", QString::number(100 + (x - 100) * step / 4),
                          QString::number(120 + (y - 120) * step / 4)})) {
                return false;
            }
        }
        return true;
    }
    // Waits for a line of the source's (from its start on): "shown", "action N", "dropped N".
    bool waitForOutput(const QByteArray& line) {
        return tvtest::waitFor([&] {
                   out_ += process_.readAllStandardOutput();
                   return out_.contains(line + '\n') || process_.state() == QProcess::NotRunning;
               }) &&
               out_.contains(line + '\n');
    }
    QByteArray output() const { return out_; }
    void stop() {
        xdotool({"mouseup", "1"});
        process_.closeWriteChannel();
        if (!process_.waitForFinished(tvtest::kWaitMs)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
    QByteArray out_;
};

}  // namespace kmstest
