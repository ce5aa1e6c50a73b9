// The drop targets with a real drag on an X server (the desktop session of the windowed tests):
// another application's window drags files, xdotool moves the pointer, and the files reach the
// simulated phone's file channel (in process, real sockets on 127.0.0.1) only after the drop,
// never while the drag merely passes over the phone window or the dashboard's drop area.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

#include "DragSourceWindow.h"
#include "KmsPhoneFixture.h"
#include "kms/KMSController.h"
#include "phonesim/kms/PhoneKms.h"
#include "support/LoopbackRecord.h"
#include "support/TestSupport.h"
#include "transfer/DragDropView.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

namespace {

using tvtest::waitFor;

class Services : public KMSControllerServices {
public:
    void setTransferingFile(bool on) override { uploading = on; }
    bool uploading = false;
};

// The drop targets wired to the controller as the application wires them.
class Drops : public DragDropServices {
public:
    bool transferingFile() const override { return services->uploading; }
    void sendDragEnterMessage() override { calls << "enter"; }
    void sendDragPullMessage() override { calls << "pull"; }
    void moveFileDrop(const QPointF&) override { calls << "drop point"; }
    void sendFileToPTL(const QStringList& paths, qint64 operation, qint64 id) override {
        calls << "send from the phone window";
        controller->startFileSend(paths, operation, id, QStringLiteral("PTL"));
    }
    void sendFileToDashBoard(const QStringList& paths) override {
        calls << "send from the dashboard";
        controller->startFileSend(paths, 3, -2, QStringLiteral("DashBoard"));
    }
    Services* services = nullptr;
    KMSController* controller = nullptr;
    QStringList calls;
};

using kmstest::xdotool;

// The application comes before the fixture's widgets.
struct ApplicationFirst {
    ApplicationFirst() { ensureTestApp(); }
};

class KMSDropTargetTest : public ::testing::Test, private ApplicationFirst {
protected:
    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(QDir().mkpath(phoneDir()));
        for (const auto& [name, body] :
             {std::pair{"first.txt", "one"}, std::pair{"second.bin", "second file"}}) {
            QFile f(root_.path() + '/' + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(body);
            files_ << f.fileName();
        }

        auto options = kmstest::usbPhoneOptions();
        options.receiveDir = phoneDir();
        ASSERT_TRUE(kmstest::startPhone(phone_, options));
        controller_ = kmstest::makeController(&services_, kmstest::controllerConfig(*phone_));
        controller_->start();
        ASSERT_TRUE(
            waitFor([&] { return controller_->state() == MTOperator::Started && phone_->isChannelUp(); }));
        drops_.services = &services_;
        drops_.controller = controller_.get();

        // The phone window's mirrored screen and the dashboard's drop area, side by side.
        phoneWindow_.setWindowFlag(Qt::FramelessWindowHint);
        phoneWindow_.setGeometry(300, 40, 200, 200);
        dropTarget_.attachTo(&phoneWindow_);
        dashboard_.setWindowFlag(Qt::FramelessWindowHint);
        dashboard_.setGeometry(300, 300, 200, 110);
        phoneWindow_.show();
        dashboard_.show();
        ASSERT_TRUE(waitFor([&] { return phoneWindow_.isVisible() && dashboard_.isVisible(); }));

        // Another application with the files to drag.
        ASSERT_TRUE(source_.start(QString::fromUtf8(TV_DRAG_SOURCE_WINDOW), 20, 40, files_));
    }
    void TearDown() override {
        source_.stop();
        controller_.reset();
        phone_.reset();
    }

    QString phoneDir() const { return root_.path() + "/phone"; }

    bool dragTo(int x, int y) { return source_.dragTo(x, y); }

    // Nothing the drag did so far sent a file: a clipboard text sent after it on the same
    // channel arrives first, with no offer before it.
    void expectNoOfferYet(const char* marker) {
        controller_->kmsCommunicator()->sendClipboardWithText(QString::fromUtf8(marker));
        ASSERT_TRUE(waitFor([&] { return phone_->clipboardTexts().contains(marker); }));
        for (const QByteArray& text : phone_->requestTexts()) {
            EXPECT_FALSE(text.contains("InitFileTransfer")) << text.constData();
        }
        EXPECT_TRUE(phone_->receivedFiles().isEmpty());
    }

    bool phoneHasBothFiles() const {
        QStringList names;
        for (const auto& f : phone_->receivedFiles()) {
            names << f.name;
        }
        return names.contains("first.txt") && names.contains("second.bin");
    }

    QTemporaryDir root_;
    QStringList files_;
    Services services_;
    Drops drops_;
    std::unique_ptr<phonesim::kms::PhoneKms> phone_;
    std::shared_ptr<KMSController> controller_;
    QWidget phoneWindow_;
    DragDropView dropTarget_{&drops_};
    DragDropDashBoardView dashboard_{&drops_};
    kmstest::DragSourceWindow source_;
};

TEST_F(KMSDropTargetTest, FilesDroppedOnThePhoneWindowLeaveOnlyAtTheDrop) {
    ASSERT_TRUE(dragTo(400, 140));
    ASSERT_TRUE(waitFor([&] { return dropTarget_.isDragging(); }));
    ASSERT_NO_FATAL_FAILURE(expectNoOfferYet("entered the phone window"));

    // Out again and back in: still nothing.
    ASSERT_TRUE(xdotool({"mousemove", "250", "140"}));
    ASSERT_TRUE(waitFor([&] { return !dropTarget_.isDragging(); }));
    ASSERT_TRUE(xdotool({"mousemove", "420", "150"}));
    ASSERT_TRUE(waitFor([&] { return dropTarget_.isDragging(); }));
    ASSERT_NO_FATAL_FAILURE(expectNoOfferYet("back over the phone window"));

    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(waitFor([&] { return phoneHasBothFiles(); }));
    EXPECT_EQ(drops_.calls.count("send from the phone window"), 1);
    EXPECT_EQ(phone_->receivedFiles().size(), 2);
    for (const auto& f : phone_->receivedFiles()) {
        QFile local(root_.path() + '/' + f.name);
        ASSERT_TRUE(local.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.sha256, QCryptographicHash::hash(local.readAll(), QCryptographicHash::Sha256).toHex())
            << qPrintable(f.name);
    }
}

TEST_F(KMSDropTargetTest, FilesDroppedOnTheDashboardLeaveOnlyAtTheDrop) {
    ASSERT_TRUE(dragTo(400, 350));
    ASSERT_TRUE(waitFor([&] { return dashboard_.isDragInside(); }));
    EXPECT_EQ(dashboard_.fillColor(), QColor(178, 216, 237));
    ASSERT_NO_FATAL_FAILURE(expectNoOfferYet("over the drop area"));

    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(waitFor([&] { return phoneHasBothFiles(); }));
    EXPECT_FALSE(dashboard_.isDragInside());
    EXPECT_EQ(dashboard_.fillColor(), QColor(197, 225, 240));
    EXPECT_EQ(drops_.calls, QStringList{"send from the dashboard"});
}

}  // namespace
