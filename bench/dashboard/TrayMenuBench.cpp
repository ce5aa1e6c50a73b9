// From a click on the tray icon to its menu on screen, 50 clicks, for the status item and for a
// bare QSystemTrayIcon with a QMenu in the same run. The click is a real X pointer press (XTest);
// the time runs from just before it is sent to the menu's Show event. Target: the status item's
// p95 within 1.5 times the bare one's, and under 100 ms. Needs a desktop session with a tray:
//   scripts/gui-session.sh --tray -- build/bench/dashboard/bench_dashboard_tray
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "dashboard/DashboardServices.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "dashboard/MenuBarController.h"
#include "foundation/Settings.h"
#include "support/TestSupport.h"

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr int kClicks = 50;

class ShowWatcher : public QObject {
public:
    explicit ShowWatcher(QMenu* menu) { menu->installEventFilter(this); }
    bool shown = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            shown = true;
        }
        return false;
    }
};

bool waitEmbedded(QSystemTrayIcon& icon) {
    return tvtest::waitFor(
        [&] {
            const QRect g = icon.geometry();
            return g.width() > 0 && g.topLeft() != QPoint(0, 0);
        },
        20000);
}

void click(Display* display, const QPoint& at) {
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

// Clicks the icon kClicks times; each time until the menu's Show event, then closes the menu.
void measure(benchmark::State& state, QSystemTrayIcon& icon, QMenu* menu) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || !waitEmbedded(icon)) {
        state.SkipWithError("no X display or no tray");
        return;
    }
    ShowWatcher watcher(menu);
    // Warm-up: the tray may still be laying the icon out; click until the menu opens once.
    for (int attempt = 0; attempt < 20 && !watcher.shown; ++attempt) {
        click(display, icon.geometry().center());
        (void)tvtest::waitFor([&] { return watcher.shown; }, 1000);
    }
    menu->hide();
    (void)tvtest::waitFor([&] { return !menu->isVisible(); }, 10000);
    std::vector<double> ms;
    for (auto _ : state) {
        watcher.shown = false;
        QElapsedTimer t;
        t.start();
        click(display, icon.geometry().center());
        if (!tvtest::waitFor([&] { return watcher.shown; }, 10000)) {
            state.SkipWithError("the menu did not open");
            break;
        }
        const double elapsed = t.nsecsElapsed() / 1e6;
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000.0);
        menu->hide();
        (void)tvtest::waitFor([&] { return !menu->isVisible(); }, 10000);
        // Let the grab go before the next press.
        QCoreApplication::processEvents();
    }
    XCloseDisplay(display);
    if (!ms.empty()) {
        std::sort(ms.begin(), ms.end());
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p95_ms"] = ms[std::min(ms.size() - 1, (ms.size() * 95 + 99) / 100 - 1)];
    }
}

void BM_BareTrayMenu(benchmark::State& state) {
    QMenu menu;
    menu.addAction("Open");
    menu.addSeparator();
    menu.addAction("Preferences");
    menu.addSeparator();
    menu.addAction("Exit");
    QSystemTrayIcon icon;
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkBlue);
    icon.setIcon(QIcon(pixmap));
    icon.setContextMenu(&menu);
    QObject::connect(&icon, &QSystemTrayIcon::activated, &menu, [&](QSystemTrayIcon::ActivationReason r) {
        // Two clicks in a row arrive as a double click: that opens the menu too.
        if ((r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) && !menu.isVisible()) {
            menu.popup(QCursor::pos());
        }
    });
    icon.show();
    measure(state, icon, &menu);
}

void BM_StatusItemMenu(benchmark::State& state) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.conf"));
    DashboardAppCore core;
    DashboardServices services;
    services.appCore = &core;
    LoomWireMainWindowController controller(services, settings);
    MenuBarController bar(services, controller, settings);
    bar.statusItem().show();
    measure(state, bar.statusItem(), bar.barMenu());
}

BENCHMARK(BM_BareTrayMenu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kClicks);
BENCHMARK(BM_StatusItemMenu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kClicks);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
