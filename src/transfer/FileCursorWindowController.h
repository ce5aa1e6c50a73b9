// The borderless window with a file icon that can follow the pointer while files are dragged.
// The running system only closes it (when the left button goes up on the desktop, or on the
// phone window's skin); showing it is kept for a drag that wants the icon.
//
// Threads: the main thread.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QRect>
#include <QTimer>

class FileCursorWindowController : public QObject {
public:
    // The drag states of `fileDragState`.
    enum : int { FileDragFollowing = 0, FileDragClosed = 2 };

    static FileCursorWindowController& sharedInstance();

    FileCursorWindowController();
    ~FileCursorWindowController() override;

    // Shows the icon at the pointer and follows it every 20 ms.
    void startDrag();
    // Shows the press effect at the pointer for 3 s.
    void showSkinBottomButtonEffect();
    // Hides the window and stops following; harmless on a window never shown.
    void closeWindow();
    bool isDraggingFile() const;
    int getFileDragState() const { return fileDragState_; }
    int fileDragState() const { return fileDragState_; }
    void setFileDragState(int state) { fileDragState_ = state; }
    QRect currentRect() const { return currentRect_; }
    QWidget* window() const { return window_; }

private:
    void ensureWindow();
    void positionAtCursorCenter();
    void showWithImage(const QPixmap& image);

    QPointer<QLabel> window_;
    QTimer dragTimer_;
    QTimer effectTimer_;
    int fileDragState_ = FileDragClosed;
    QRect currentRect_;
};
