// The dashboard notification list: setNotifies with 200 notifications until the list is laid
// out and painted, against a bare QListView of the same titles in the same run. Target: within
// 3x of the bare list and under 50 ms. Runs offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/dashboard/bench_dashboard_notification_list
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStringListModel>
#include <QTemporaryDir>

#include "dashboard/DashBoardViewController.h"
#include "dashboard/DashboardWidgets.h"
#include "foundation/Settings.h"

namespace {
std::vector<DashboardNotify> notifies() {
    std::vector<DashboardNotify> out;
    for (int i = 0; i < 200; ++i) {
        DashboardNotify n;
        n.title = QStringLiteral("Message %1").arg(i);
        n.description = QStringLiteral("Text of notification number %1 from the phone").arg(i);
        n.timer = QStringLiteral("12:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
        n.quantity = i % 4;
        n.packageName = QStringLiteral("com.app%1").arg(i % 7);
        out.push_back(n);
    }
    return out;
}

void paint(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    w.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

void BM_DashboardSetNotifies(benchmark::State& state) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("s.conf"));
    DashBoardCore core;
    LoomWireTimer timer;
    DashboardActions actions(core, settings, timer);
    DashBoardViewController dashboard(core, actions);
    DashboardNotificationListView view(dashboard);
    view.resize(344, 400);
    const auto list = notifies();
    for (auto _ : state) {
        dashboard.setNotifies(list);
        view.list()->doItemsLayout();
        paint(view);
    }
}
BENCHMARK(BM_DashboardSetNotifies)->Unit(benchmark::kMillisecond);

void BM_PlainListViewSameTitles(benchmark::State& state) {
    QStringList titles;
    for (const auto& n : notifies()) {
        titles << n.title;
    }
    QStringListModel model;
    QListView view;
    view.setModel(&model);
    view.resize(344, 400);
    for (auto _ : state) {
        model.setStringList(titles);
        view.doItemsLayout();
        paint(view);
    }
}
BENCHMARK(BM_PlainListViewSameTitles)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
