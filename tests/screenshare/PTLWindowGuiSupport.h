// Shared pieces of the windowed phone-screen tests: the application object on a real X server
// with a window manager, and real pointer input through xdotool.
#pragma once

#include <sys/wait.h>
#include <QApplication>
#include <QPoint>
#include <QProcess>
#include <QRgb>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>

#include "PTLWindowTestSupport.h"
#include "StreamFixtures.h"
#include "phonesim/framed/FramedStreamSource.h"
#include "screenshare/PTLWindowController.h"
#include "stream/framed/TLNewPTLClientOperator.h"
#include "support/PointerSupport.h"
#include "support/WindowWaits.h"

namespace ptlgui {

inline QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline bool windowManagerRunning() {
    return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
}

// The test program's application object, made once: settings in a folder of the run's own,
// no session bus, and Mesa's software rasteriser drawing on the calling thread (no pool of
// rasteriser threads beside the test's own). `beforeApp` runs just before the object is made.
// Title bars, minimising and "above" need a window manager: one is started when none runs, and
// ended with the test process.
inline QApplication& app(const char* programName, const std::function<void()>& beforeApp = {}) {
    static QTemporaryDir config;
    static int argc = 1;
    static QByteArray name = programName;
    static char* argv[] = {name.data(), nullptr};
    static QApplication* instance = [&] {
        if (beforeApp) {
            beforeApp();
        }
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        qputenv("LP_NUM_THREADS", "0");
        return new QApplication(argc, argv);
    }();
    static QProcess* wm = [] {
        if (windowManagerRunning()) {
            return static_cast<QProcess*>(nullptr);
        }
        auto* p = new QProcess;
        p->start("openbox", {"--sm-disable"});
        waitUntil([] { return windowManagerRunning(); }, 15000);
        static qint64 pid = p->processId();
        std::atexit([] {
            if (pid > 0) {
                ::kill(pid_t(pid), SIGTERM);
                ::waitpid(pid_t(pid), nullptr, 0);
            }
        });
        return p;
    }();
    (void)wm;
    return *instance;
}

using tvtest::clickAt;
using tvtest::movePointer;
using tvtest::xdotool;

inline bool colourNear(QRgb c, uint32_t want, int tolerance = 48) {
    return std::abs(qRed(c) - int((want >> 16) & 0xff)) <= tolerance &&
           std::abs(qGreen(c) - int((want >> 8) & 0xff)) <= tolerance &&
           std::abs(qBlue(c) - int(want & 0xff)) <= tolerance;
}

// A phone streaming a 640 × 360 test pattern to the window through a real stream client, as the
// session hands it over. `client` is empty when the source could not start.
struct MirroredPattern {
    std::unique_ptr<phonesim::FramedStreamSource> source;
    std::shared_ptr<TLNewPTLClientOperator> client;
};

inline MirroredPattern mirrorTestPattern(PTLWindowController& controller) {
    MirroredPattern m;
    fixtures::Clip clip{640, 360, 60, 1, 30, 30, true};
    phonesim::FramedStreamSource::Options options;
    options.fps = 30;
    options.withSound = false;
    options.loops = 0;
    m.source = std::make_unique<phonesim::FramedStreamSource>(fixtures::encodeH264(clip), options);
    if (!m.source->start()) {
        return m;
    }
    m.client = MTOperator::create<TLNewPTLClientOperator>(
        std::make_shared<fixtures::LocalPhone>(m.source->port(), 1920, 1080));
    m.client->setPlaysSound(false);
    controller.didCreateStreamClient(m.client);  // the session's seam: the window decodes the client's stream
    m.client->start();
    return m;
}

}  // namespace ptlgui
