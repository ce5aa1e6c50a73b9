// The drop targets' decisions with drag events delivered to them directly (offscreen): what a
// drag entering, moving, leaving and dropping tells the phone under each logic, when a drop is
// refused (side by side, a running transfer, the interruption popup already up), and the
// version rule for resuming the phone's input after a drop.
#include <gtest/gtest.h>

#include <QCursor>
#include <QDragEnterEvent>
#include <QMessageBox>
#include <QMimeData>

#include "foundation/Settings.h"
#include "support/TestSupport.h"
#include "transfer/DragDropView.h"
#include "transfer/FileCursorWindowController.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

namespace {

class Recorder : public DragDropServices {
public:
    bool transferingFile() const override { return upload; }
    bool transferingFileDownload() const override { return download; }
    bool isInteruptPopup() const override { return interruptShown; }
    bool sideBySideEnable() const override { return sideBySide; }
    void showSidebysideTransferFilePopup() override { calls << "side by side notice"; }
    int phoneCursorType() const override { return cursor; }
    void sendDragEnterMessage() override { calls << "enter"; }
    void mouseLeftDown(const QPointF&) override { calls << "left down"; }
    void moveFileDrag(const QPointF& r) override {
        calls << QStringLiteral("drag %1 %2").arg(r.x()).arg(r.y());
    }
    void mouseMove(const QPointF& r) override { calls << QStringLiteral("move %1 %2").arg(r.x()).arg(r.y()); }
    void moveFileDrop(const QPointF&) override { calls << "drop point"; }
    void sendDragPullMessage() override { calls << "pull"; }
    void sendFileToPTL(const QStringList& paths, qint64 op, qint64 id) override {
        calls << QStringLiteral("send %1 op %2 id %3").arg(paths.join(',')).arg(op).arg(id);
    }
    void sendFileToDashBoard(const QStringList& paths) override {
        calls << "dashboard send " + paths.join(',');
    }
    void showFileTransferInterruptedPopup() override { calls << "interrupted popup"; }

    bool upload = false, download = false, interruptShown = false, sideBySide = false;
    int cursor = 0;
    QStringList calls;
};

// The application comes before the fixture's widgets.
struct ApplicationFirst {
    ApplicationFirst() { ensureTestApp(); }
};

class DragDropViewTest : public ::testing::Test, private ApplicationFirst {
protected:
    void SetUp() override {
        ensureTestApp();
        files_.setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.txt")});
        host_.resize(200, 400);
        view_.attachTo(&host_);
        setNewLogic(false);
        Settings::standardUserDefaults().setValue(QStringLiteral("apkVersion"), QString());
    }
    void TearDown() override {
        if (auto* alert = view_.busyAlert()) {
            delete alert;
        }
    }
    static void setNewLogic(bool on) {
        Settings::standardUserDefaults().setValue(QStringLiteral("DnDSupport"), on);
    }

    void enter(QPoint at = {50, 100}) {
        QDragEnterEvent e(at, Qt::CopyAction, &files_, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host_, &e);
        lastAccepted_ = e.isAccepted();
    }
    void move(QPoint at) {
        QDragMoveEvent e(at, Qt::CopyAction, &files_, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host_, &e);
        lastAccepted_ = e.isAccepted();
    }
    void leave() {
        QDragLeaveEvent e;
        QCoreApplication::sendEvent(&host_, &e);
    }
    void drop(QPoint at = {100, 100}) {
        QDropEvent e(at, Qt::CopyAction, &files_, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host_, &e);
    }

    QMimeData files_;
    QWidget host_;
    Recorder services_;
    DragDropView view_{&services_};
    bool lastAccepted_ = false;
};

TEST_F(DragDropViewTest, AnEnteringDragSendsNoFilesUnderEitherLogic) {
    for (const bool newLogic : {false, true}) {
        SCOPED_TRACE(newLogic ? "newer logic" : "older logic");
        setNewLogic(newLogic);
        services_.calls.clear();
        enter();
        EXPECT_TRUE(lastAccepted_);
        EXPECT_TRUE(view_.isDragging());
        move({100, 100});
        leave();
        EXPECT_FALSE(view_.isDragging());
        const QStringList expected = newLogic ? QStringList{"enter", "left down", "drag 0.5 0.25", "pull"}
                                              : QStringList{"enter", "move 0.5 0.25"};
        EXPECT_EQ(services_.calls, expected);
    }
}

TEST_F(DragDropViewTest, TheNoDropPointerRefusesTheMoveButTheDropStillSends) {
    setNewLogic(true);
    services_.cursor = DragDropView::kNoDropCursor;
    enter();
    move({20, 40});
    EXPECT_FALSE(lastAccepted_);
    drop();
    EXPECT_TRUE(services_.calls.contains("send /tmp/a.txt,/tmp/b.txt op 1 id -1"))
        << qPrintable(services_.calls.join('|'));
    EXPECT_EQ(services_.calls.last(), "drop point");
}

TEST_F(DragDropViewTest, ADropIsSentOrRefusedByTheTransferState) {
    const struct {
        const char* name;
        bool sideBySide, upload, download, interruptShown;
        QStringList calls;  // after the drop
        bool alert;
    } cases[] = {
        {"idle: sent",
         false,
         false,
         false,
         false,
         {"send /tmp/a.txt,/tmp/b.txt op 1 id -1", "drop point"},
         false},
        {"side by side: its notice", true, false, false, false, {"side by side notice"}, false},
        {"an upload runs: the busy alert", false, true, false, false, {}, true},
        {"a download runs: the busy alert", false, false, true, false, {}, true},
        {"the interruption popup is up: nothing", false, true, false, true, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services_.sideBySide = c.sideBySide;
        services_.upload = c.upload;
        services_.download = c.download;
        services_.interruptShown = c.interruptShown;
        enter();
        services_.calls.clear();
        drop();
        EXPECT_EQ(services_.calls, c.calls);
        EXPECT_EQ(view_.busyAlert() != nullptr, c.alert);
        if (auto* alert = view_.busyAlert()) {
            // A second refusal while it is up shows no second alert.
            view_.showAlreadyFileTransferPopup();
            EXPECT_EQ(view_.busyAlert(), alert);
            EXPECT_EQ(alert->informativeText(), "Wait for your current transfer to finish, then try again.");
            delete alert;
        }
    }
}

TEST_F(DragDropViewTest, TheDashboardSendsUnlessAnUploadRuns) {
    DragDropDashBoardView dashboard(&services_);
    dashboard.resize(200, 110);
    const struct {
        const char* name;
        bool upload, download, interruptShown;
        QStringList calls;
    } cases[] = {
        {"idle", false, false, false, {"dashboard send /tmp/a.txt,/tmp/b.txt"}},
        {"only a download runs: sent", false, true, false, {"dashboard send /tmp/a.txt,/tmp/b.txt"}},
        {"an upload runs: the interruption popup", true, false, false, {"interrupted popup"}},
        {"the popup is already up: nothing", true, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services_.upload = c.upload;
        services_.download = c.download;
        services_.interruptShown = c.interruptShown;
        services_.calls.clear();
        QDragEnterEvent in({10, 10}, Qt::CopyAction, &files_, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dashboard, &in);
        EXPECT_TRUE(dashboard.isDragInside());
        EXPECT_TRUE(services_.calls.isEmpty()) << "nothing leaves when the drag enters";
        QDropEvent dropped({10, 10}, Qt::CopyAction, &files_, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dashboard, &dropped);
        EXPECT_FALSE(dashboard.isDragInside());
        EXPECT_EQ(services_.calls, c.calls);
    }
}

TEST(DragDropVersionTest, InputResumesFromTheFirstVersionThatSupportsIt) {
    const struct {
        const char* version;
        bool resumes;
    } cases[] = {
        {"1.3.00.25", true}, {"1.3.00.24", false},  {"1.4.00.0", true}, {"1.3.0", false},   {"2.0.0.0", true},
        {"2.0.0", true},     {"1.3.00.25.1", true}, {"", false},        {"1.x.0.0", false},
    };
    ensureTestApp();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Settings::standardUserDefaults().setValue(QStringLiteral("apkVersion"),
                                                  QString::fromLatin1(c.version));
        EXPECT_EQ(DragDropView::isSupportUIBC_Resume(), c.resumes);
    }
}

TEST(FileCursorWindowTest, ClosingIsHarmlessWhenNeverShownAndEndsAFollowingDrag) {
    ensureTestApp();
    FileCursorWindowController cursor;
    cursor.closeWindow();
    EXPECT_EQ(cursor.getFileDragState(), FileCursorWindowController::FileDragClosed);
    EXPECT_FALSE(cursor.isDraggingFile());

    cursor.startDrag();
    EXPECT_EQ(cursor.getFileDragState(), FileCursorWindowController::FileDragFollowing);
    EXPECT_TRUE(cursor.isDraggingFile());
    EXPECT_EQ(cursor.currentRect(), QRect(QCursor::pos() - QPoint(20, 20), QSize(40, 40)));  // centred
    cursor.closeWindow();
    EXPECT_EQ(cursor.getFileDragState(), FileCursorWindowController::FileDragClosed);
    EXPECT_FALSE(cursor.isDraggingFile());
    EXPECT_FALSE(cursor.window()->isVisible());
}

}  // namespace
