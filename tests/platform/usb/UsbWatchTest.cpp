// Cross-process: `phonesim usb-bus` serves two phones, a second program (usb_watch) sees them,
// and sees one leave and come back when a third party resets its port.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <deque>

#include "platform/usb/UsbBus.h"
#include "platform/usb/UsbIds.h"
#include "platform/usb/UsbWorkerThread.h"
#include "support/TestSupport.h"

namespace {

// Waits until a line from the process contains `text`; every line read is kept in `seen`.
bool waitForLine(QProcess& p, const QString& text, QStringList& seen) {
    bool found = false;
    return waitFor([&] {
        while (!found && p.canReadLine()) {
            const QString line = QString::fromUtf8(p.readLine()).trimmed();
            seen << line;
            found = line.contains(text);
        }
        return found;
    });
}

}  // namespace

TEST(UsbWatch, ASecondProgramSeesPhonesArriveFromPhonesim) {
    ensureTestApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString socket = dir.filePath("bus.sock");

    QProcess bus;
    bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bus.start(PHONESIM_PATH, {"usb-bus", "--socket", socket, "--devices", "2"});
    ASSERT_TRUE(bus.waitForStarted());
    QStringList busLines;
    ASSERT_TRUE(waitForLine(bus, "usb-bus ready", busLines));

    QProcess watch;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("TV_USB_SIMBUS", socket);
    watch.setProcessEnvironment(env);
    watch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watch.start(USB_WATCH_PATH, {});
    ASSERT_TRUE(watch.waitForStarted());
    QStringList seen;
    ASSERT_TRUE(waitForLine(watch, "watching simulated", seen)) << seen.join('\n').toStdString();
    const QString vid = QString::asprintf("vid=%04x", CONN_USB_VENDOR_ID);
    EXPECT_EQ(seen.filter("present").size(), 2) << seen.join('\n').toStdString();
    EXPECT_EQ(seen.filter(vid).filter("conn=yes").size(), 2);

    // A third program resets the first phone's port: the watcher sees it leave and arrive again.
    usb::UsbWorkerThread worker;
    worker.start();
    usb::UsbBusDelegate none;
    auto host = usb::UsbBus::createSimulated(socket.toStdString());
    ASSERT_EQ(host->start(&none, worker.executor()), usb::kUsbOk);
    const auto devices = host->devices();
    ASSERT_EQ(devices.size(), 2u);
    auto h = host->open(devices[0].deviceId, worker.executor());
    ASSERT_TRUE(h);
    ASSERT_EQ(h->resetPort(5000), usb::kUsbOk);
    seen.clear();
    ASSERT_TRUE(waitForLine(watch, "added", seen)) << seen.join('\n').toStdString();
    ASSERT_EQ(seen.size(), 2) << seen.join('\n').toStdString();
    EXPECT_TRUE(seen[0].startsWith(QString("removed dev=%1 ").arg(devices[0].deviceId)));
    EXPECT_TRUE(seen[1].contains(QString::asprintf("loc=0x%08x", devices[0].locationId)));
    h.reset();
    host->stop();
    worker.stop();

    // Both programs end cleanly when asked: the watcher on end of input, the bus on SIGTERM.
    watch.closeWriteChannel();
    ASSERT_TRUE(watch.waitForFinished(10000));
    EXPECT_EQ(watch.exitCode(), 0);
    bus.terminate();
    ASSERT_TRUE(bus.waitForFinished(10000));
    EXPECT_EQ(bus.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(bus.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(socket)) << "the bus removes its socket";
}
