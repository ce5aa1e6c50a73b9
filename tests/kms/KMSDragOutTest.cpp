// A drag of the phone's files out onto the desktop, on an X server (the desktop session of the
// windowed tests): the simulated phone (in process, real sockets on 127.0.0.1) announces a drag
// of a folder's files, the pointer comes back to the desktop with the button held, and the drag
// goes on there. Dropped on a small X Direct Save target, the files are asked for one by one and
// land in the target's folder byte for byte; dropped where nothing takes it, the phone is told
// and nothing is written.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <thread>

#include "kms/KMSController.h"
#include "kms/KMSDragDropView.h"
#include "phonesim/kms/PhoneKms.h"
#include "support/TestSupport.h"
// Xlib's macros come after every Qt header.
#include "InputSurfaceXdsTarget.h"
#include "support/LoopbackRecord.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

namespace {

using tvtest::waitFor;

// The desktop's side as the application composes it: the drag runs from a KMSDragDropView.
class Services : public KMSControllerServices {
public:
    void startDragOut(int count, std::function<void(const QString&, bool)> done) override {
        dragCounts << count;
        drag.startDrag(count, [this, done = std::move(done)](const QString& folder, bool dropped) {
            ended = true;
            done(folder, dropped);
        });
    }
    void closeFileCursorWindow() override { ++cursorWindowClosed; }
    void setTransferingFileDownload(bool on) override { downloading = on; }

    KMSDragDropView drag;
    QList<int> dragCounts;
    bool ended = false;
    bool downloading = false;
    int cursorWindowClosed = 0;
};

void xdotool(const std::string& args) {
    const std::string command = "xdotool " + args;
    std::system(command.c_str());
}

QByteArray sha256Of(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return "<missing>";
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

class KMSDragOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(QDir().mkpath(phoneDir()));
        ASSERT_TRUE(QDir().mkpath(desktopDir()));
        for (const auto& [name, size] : {std::pair{"photo.jpg", 70000}, std::pair{"notes", 5}}) {
            QFile f(phoneDir() + '/' + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            QByteArray bytes(size, '\0');
            for (int i = 0; i < size; ++i) {
                bytes[i] = char(i * 31 + size);
            }
            f.write(bytes);
        }
        phonesim::kms::PhoneKmsOptions options;
        options.pointerSocket = false;
        options.heartbeatMs = 0;
        phone_ = std::make_unique<phonesim::kms::PhoneKms>(options);
        ASSERT_TRUE(phone_->listen()) << qPrintable(phone_->listenError());
        QObject::connect(phone_.get(), &phonesim::kms::PhoneKms::recordLine,
                         [this](const QByteArray& line) { lines_ << QString::fromUtf8(line); });
        KMSControllerConfig config;
        config.communicator.mainPort = phone_->mainPort();
        config.communicator.filePort = phone_->filePort();
        config.communicator.hostOverride = QStringLiteral("127.0.0.1");
        controller_ =
            MTOperator::create<KMSController>(std::make_shared<LoopbackRecord>(), &services_, config);
        controller_->start();
        ASSERT_TRUE(waitFor([&] {
            return controller_->state() == MTOperator::Started && phone_->isChannelUp() &&
                   has("connected file");
        }));
    }
    void TearDown() override {
        xdotool("mouseup 1");
        controller_.reset();
        phone_.reset();
    }

    QString phoneDir() const { return root_.path() + "/phone"; }
    QString desktopDir() const { return root_.path() + "/desktop"; }
    bool has(const QString& part) const {
        return std::any_of(lines_.begin(), lines_.end(), [&](const QString& l) { return l.contains(part); });
    }

    // The phone drags its folder; the pointer comes back onto the desktop with the button held,
    // and the drag is carried to `to` and released there.
    void dragOutTo(const QPoint& to, const std::atomic<bool>* positioned) {
        const QString error = phone_->command(("drag " + phoneDir()).toUtf8());
        ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(waitFor([&] { return controller_->fileTransferState() == 3; }));
        // The button went down while the pointer was the application's (its grab in
        // keyboard/mouse mode): here, on a window of its own, not on the desktop's root window,
        // where the window manager would take the press.
        QWidget edge;
        edge.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        edge.setGeometry(360, 260, 80, 80);
        edge.show();
        ASSERT_TRUE(waitFor([&] { return edge.isVisible() && edge.windowHandle()->isExposed(); }));
        xdotool("mousemove 400 300");
        xdotool("mousedown 1");
        controller_->screenManagerLeftMouseDragInPCScreen(nullptr);
        // The drag runs Qt's drag loop, so the pointer is driven from another thread, which waits
        // for the target's own events before letting go.
        std::thread driver([&] {
            xdotool("mousemove 420 310");
            xdotool("mousemove " + std::to_string(to.x()) + " " + std::to_string(to.y()));
            for (int i = 0; i < 200 && positioned && !positioned->load(); ++i) {
                xdotool("mousemove_relative --sync 1 1");
            }
            xdotool("mouseup 1");
        });
        const bool ended = waitFor([&] { return services_.ended; });
        driver.join();
        ASSERT_TRUE(ended);
        EXPECT_EQ(services_.dragCounts, QList<int>{2});
    }

    QTemporaryDir root_;
    Services services_;
    std::unique_ptr<phonesim::kms::PhoneKms> phone_;
    std::shared_ptr<KMSController> controller_;
    QStringList lines_;
};

TEST_F(KMSDragOutTest, FilesDroppedOnAnXdsFolderArriveThereOneByOne) {
    const QRect place(40, 60, 160, 160);
    XdsTestTarget target(place, QUrl::fromLocalFile(desktopDir()).toString().toStdString());
    ASSERT_TRUE(waitFor([&] { return target.mapped.load(); }));
    ASSERT_NO_FATAL_FAILURE(dragOutTo(place.center(), &target.positioned));
    EXPECT_TRUE(target.offeredXds);
    ASSERT_TRUE(waitFor([&] { return target.dropped.load() && !target.answer().empty(); }));
    EXPECT_EQ(target.answer(), "S");

    ASSERT_TRUE(waitFor([&] { return !services_.downloading && has("sent file notes"); }));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(desktopDir() + "/notes"); }));
    for (const QString name : {"photo.jpg", "notes"}) {
        EXPECT_EQ(sha256Of(desktopDir() + '/' + name), sha256Of(phoneDir() + '/' + name)) << qPrintable(name);
    }
    EXPECT_EQ(controller_->fileTransferState(), 0);
    EXPECT_EQ(services_.cursorWindowClosed, 1);
    EXPECT_FALSE(has("refused next-file"));
}

TEST_F(KMSDragOutTest, ADragDroppedWhereNothingTakesItWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(dragOutTo(QPoint(700, 500), nullptr));
    ASSERT_TRUE(waitFor([&] { return has("DragDropFileTransfer"); }));
    EXPECT_EQ(controller_->downloader(), nullptr);
    EXPECT_EQ(controller_->fileTransferState(), 0);
    EXPECT_FALSE(has("sent file"));
    EXPECT_TRUE(QDir(desktopDir()).isEmpty());
}

}  // namespace
