// The drop targets that send desktop files to the phone: `DragDropView` on the phone window's
// mirrored screen and `DragDropDashBoardView`, the drop area below the dashboard. Both work
// through Qt's drag events and hand the dropped files to `DragDropServices`, which the
// application connects to the transfer of the running mode.
//
// Files leave only on the drop. A drag that merely passes over the phone window or the drop
// area sends nothing: the phone is told that a drag entered and where it moves (so it can show
// it), but the files are offered at the drop alone.
//
// Threads: the main thread.
#pragma once

#include <QColor>
#include <QLabel>
#include <QMessageBox>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "foundation/NotificationCenter.h"

class QMimeData;

// What the drop targets need of the transfers, the phone window and the phone; every member
// has an empty default, and the application provides them when it is composed.
class DragDropServices {
public:
    virtual ~DragDropServices() = default;
    // The main controller's flags: an upload or a download runs; the interruption popup shows.
    virtual bool transferingFile() const { return false; }
    virtual bool transferingFileDownload() const { return false; }
    virtual bool isInteruptPopup() const { return false; }
    // The phone window runs side by side, and its notice for a refused drop.
    virtual bool sideBySideEnable() const { return false; }
    virtual void showSidebysideTransferFilePopup() {}
    // The phone's pointer shape now, and its last point (ratios of the phone's screen).
    virtual int phoneCursorType() const { return 0; }
    virtual QPointF lastMousePointRatio() const { return {}; }
    // The drag over the phone window ("SendDragEnterMessage", "MOUSE_LEFT_DOWN",
    // "MOVE_FILE_DRAG", "TLPTLMouseMoveNotification", "MOVE_FILE_DROP", "SendDragPullMessage").
    virtual void sendDragEnterMessage() {}
    virtual void mouseLeftDown(const QPointF& /*ratio*/) {}
    virtual void moveFileDrag(const QPointF& /*ratio*/) {}
    virtual void mouseMove(const QPointF& /*ratio*/) {}
    virtual void moveFileDrop(const QPointF& /*ratio*/) {}
    virtual void sendDragPullMessage() {}
    // Send these files ("SendFileToPTLNotification" with "FileOperation" and "DragDropID";
    // "SendFileToDashBoardNotification").
    virtual void sendFileToPTL(const QStringList& /*paths*/, qint64 /*fileOperation*/,
                               qint64 /*dragDropId*/) {}
    virtual void sendFileToDashBoard(const QStringList& /*paths*/) {}
    // "MTFileTransferInterruptedByOtherDragDropPopup" over the main window.
    virtual void showFileTransferInterruptedPopup() {}
};

// The local files a drag carries, in order; a drag of anything else carries none.
QStringList draggedFilePaths(const QMimeData* data);

// The drop target over the phone window's mirrored screen: it takes the drag events of the view
// it is attached to (the view keeps drawing and taking the pointer as before).
class DragDropView : public QObject {
    Q_OBJECT
public:
    // The phone's pointer shape that refuses a drop.
    static constexpr int kNoDropCursor = 1012;

    explicit DragDropView(DragDropServices* services, QObject* parent = nullptr);
    ~DragDropView() override;

    // Takes the drag events of `view` from now on.
    void attachTo(QWidget* view);
    QWidget* view() const { return view_; }

    // Files are being dragged over the view, or the phone still finishes a drop; the mirrored
    // screen's input ignores the pointer meanwhile.
    bool isDragging() const { return isDragging_; }
    void setIsDragging(bool on) { isDragging_ = on; }
    // "Start_UIBC_Again" (observed on the default centre while the view lives): the phone
    // finished the drop and takes the pointer again.
    void startUIBCAfterDnD() { isDragging_ = false; }

    // The busy alert, 0.1 s later, unless one is open already; also shown by the keyboard/mouse
    // controller when it refuses a drop for a running transfer.
    void showAlreadyFileTransferPopup();
    QMessageBox* busyAlert() const { return busyAlert_; }

    // The phone supports the newer drag-and-drop logic ("DnDSupport"), and resuming its input
    // after a drop ("apkVersion" 1.3.00.25 or later).
    static bool isSupportNewDnDLogic();
    static bool isSupportUIBC_Resume();
    // Compares dot-separated versions number by number; a missing number counts as 0, so
    // "2.0.0" is later than "1.3.00.25" and "1.3" equals "1.3.0.0". Answers <0, 0 or >0; a
    // part that is not a number makes the text unusable (nullopt).
    static std::optional<int> compareVersions(const QString& a, const QString& b);

    // The drag location as ratios of the view (x, y from the top left).
    QPointF getDraggedLocationRatio(const QPointF& viewPoint) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void draggingEntered(QEvent* event);
    void draggingUpdated(QEvent* event);
    void draggingExited();
    void concludeDragOperation(QEvent* event);

    DragDropServices* services_;
    QPointer<QWidget> view_;
    QPointer<QMessageBox> busyAlert_;
    bool isDragging_ = false;
    bool newLogic_ = false;
    bool announced_ = false;
    QPointF lastLocation_;
    NotificationObserverSet observers_;
};

// The dashboard's drop area: idle, or marked while files are dragged inside it.
class DragDropDashBoardView : public QWidget {
    Q_OBJECT
public:
    explicit DragDropDashBoardView(DragDropServices* services, QWidget* parent = nullptr);

    bool isDragInside() const { return inside_; }
    QColor fillColor() const;
    QString text() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setLook(bool inside);

    DragDropServices* services_;
    QLabel* label_;
    bool inside_ = false;
};
