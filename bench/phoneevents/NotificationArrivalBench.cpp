// Phone notifications as they arrive: 1,000 detail records at 100 a second (one every 10 ms on
// the main thread's event loop), each handed to the notification model, merged into its package's
// notification, given to the dashboard's list and drawn. Beside it, in the same run and the same
// ticks, a bare QListView is given the same row texts and drawn. The two take turns going first.
// Reports the time from a record's arrival to its list drawn: median, p99 and the longest, for
// both, and the ratio of the p99s. Targets: p99 under 16 ms and within 2x of the bare list.
//   QT_QPA_PLATFORM=offscreen taskset -c 0-5 build/bench/phoneevents/bench_phoneevents_notification_arrival
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "dashboard/DashBoardViewController.h"
#include "dashboard/DashboardWidgets.h"
#include "foundation/Settings.h"
#include "phoneevents/TLNotificationManager.h"

namespace {

constexpr int kCount = 1000;
constexpr int kIntervalMs = 10;
constexpr int kPackages = 40;

// Records of every kind the list shows: app notifications, messages with their thread, missed
// calls; texts of varying length, some with emoji.
QString record(int i) {
    const QString sep = NotificationRecord::kSeparator;
    const QString time = QStringLiteral("%1:%2").arg(8 + i % 12).arg(i % 60, 2, 10, QLatin1Char('0'));
    const QString text =
        QStringLiteral("Message %1 from the phone %2").arg(i).arg(QString(i % 7 * 9, QLatin1Char('x')));
    switch (i % 5) {
        case 0:
            return QStringList{"1",  "com.android.mms",
                               "1",  QStringLiteral("+1555010%1,Ann %1").arg(i % 9),
                               text, time,
                               "",   QStringLiteral("m-%1").arg(i)}
                .join(sep);
        case 1:
            return QStringList{"0",
                               "com.android.dialer",
                               "1",
                               "Missed call",
                               QStringLiteral("+1555020%1,Bob").arg(i % 9),
                               time,
                               "",
                               "",
                               QStringLiteral("+1555020%1").arg(i % 9)}
                .join(sep);
        default:
            return QStringList{"3",
                               QStringLiteral("org.example.app%1").arg(i % kPackages),
                               "1",
                               QStringLiteral("App %1 \U0001F389").arg(i % kPackages),
                               text,
                               time,
                               "",
                               QStringLiteral("App %1").arg(i % kPackages),
                               QStringLiteral("id-%1").arg(i)}
                .join(sep);
    }
}

// The model's notification as the dashboard's list holds it.
DashboardNotify toRow(const TLNotification& n) {
    DashboardNotify d;
    d.title = n.title;
    d.description = n.description;
    d.timer = n.timer;
    d.quantity = n.quantity;
    d.packageName = n.packageName;
    d.notiType = n.notiType;
    d.idNotify = n.idNotify;
    for (const QVariantMap& child : n.subNotifies()) {
        d.subNotifies << child;
    }
    d.isPossibleReply = n.isPossibleReply;
    d.summaryType = n.summaryType;
    d.thumbNail = n.thumbNail;
    d.iconImage = n.iconImage;
    return d;
}

void draw(QWidget& w, QImage& image) {
    w.render(&image);
}

struct Figures {
    double median = 0;
    double p99 = 0;
    double longest = 0;
};

Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<size_t>(q * (ms.size() - 1) + 0.5))];
    };
    return {at(0.5), at(0.99), ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Settings settings(dir.filePath("bench.conf"));
    PhoneEventsMainController main;
    PhoneEventsWindows windows;
    TLNotificationManager manager(settings, {&main, &windows, nullptr});

    DashBoardCore core;
    LoomWireTimer timer;
    DashboardActions actions(core, settings, timer);
    DashBoardViewController dashboard(core, actions);
    DashboardNotificationListView list(dashboard);
    list.resize(344, 400);
    list.show();

    QStringListModel bareModel;
    QListView bare;
    bare.setModel(&bareModel);
    bare.setUniformItemSizes(true);
    bare.resize(344, 400);
    bare.show();
    QImage listImage(list.size(), QImage::Format_ARGB32_Premultiplied);
    QImage bareImage(bare.size(), QImage::Format_ARGB32_Premultiplied);

    std::vector<QString> records;
    for (int i = 0; i < kCount; ++i) {
        records.push_back(record(i));
    }
    std::vector<double> dashboardMs;
    std::vector<double> bareMs;
    QStringList texts;

    auto throughDashboard = [&](int i) {
        QElapsedTimer clock;
        clock.start();
        manager.handleReceivedMessage({{QStringLiteral("DETAIL_MESSAGE"), records[static_cast<size_t>(i)]},
                                       {QStringLiteral("NOTI_INITIAL"), true}});
        std::vector<DashboardNotify> rows;
        texts.clear();
        for (const auto& n : manager.notifies()) {
            rows.push_back(toRow(*n));
            texts << n->title + QLatin1Char('\n') + n->description;
        }
        dashboard.setNotifies(rows);
        list.list()->doItemsLayout();
        draw(list, listImage);
        dashboardMs.push_back(clock.nsecsElapsed() / 1e6);
    };
    auto throughBareList = [&] {
        QElapsedTimer clock;
        clock.start();
        bareModel.setStringList(texts);
        bare.doItemsLayout();
        draw(bare, bareImage);
        bareMs.push_back(clock.nsecsElapsed() / 1e6);
    };

    int next = 0;
    QTimer arrivals;
    arrivals.setTimerType(Qt::PreciseTimer);
    arrivals.setInterval(kIntervalMs);
    QElapsedTimer wall;
    QObject::connect(&arrivals, &QTimer::timeout, [&] {
        // The bare list is given the texts the dashboard's list showed for the same record, so
        // on odd ticks it draws the previous record's rows first, then the dashboard goes.
        if (next % 2 == 0) {
            throughDashboard(next);
            throughBareList();
        } else {
            throughBareList();
            throughDashboard(next);
        }
        if (++next == kCount) {
            arrivals.stop();
            app.quit();
        }
    });
    wall.start();
    arrivals.start();
    app.exec();

    const Figures d = figures(dashboardMs);
    const Figures b = figures(bareMs);
    const double ratio = b.p99 > 0 ? d.p99 / b.p99 : 0;
    std::printf("%d notifications at %d/s in %.1f s, %zu rows at the end\n", kCount, 1000 / kIntervalMs,
                wall.elapsed() / 1000.0, manager.notifies().size());
    std::printf("arrival to drawn   median    p99       longest  (ms)\n");
    std::printf("dashboard list     %-9.3f %-9.3f %.3f\n", d.median, d.p99, d.longest);
    std::printf("bare QListView     %-9.3f %-9.3f %.3f\n", b.median, b.p99, b.longest);
    std::printf("p99 ratio %.2f (target <= 2): %s; p99 %.3f ms (target < 16): %s\n", ratio,
                ratio <= 2.0 ? "met" : "MISSED", d.p99, d.p99 < 16.0 ? "met" : "MISSED");
    return 0;
}
