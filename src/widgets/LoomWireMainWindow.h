// The application's window classes: TLWindow turns Escape into the "cancelOperation"
// notification; LoomWireMainWindow hosts modal child windows (while it has any it drops every
// input event and a click raises the children) and keeps its frame on the screens. The main
// window, the phone-screen window and several settings windows are of this class.
//
// Frames here are Qt's global coordinates (top left, y down).
#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QScreen;

class TLWindow : public QWidget {
    Q_OBJECT
public:
    explicit TLWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);

signals:
    // Escape was pressed in this window (also posted as "cancelOperation" with the window).
    void cancelOperation(TLWindow* window);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class LoomWireMainWindow : public TLWindow {
    Q_OBJECT
public:
    explicit LoomWireMainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);
    ~LoomWireMainWindow() override;

    // Registers a modal child window; this window becomes its transient parent.
    void addModalChildWindow(QWidget* window);
    void removeChildModalWindow(QWidget* window);
    bool isDisable() const { return !modalWindows_.isEmpty(); }
    QList<QWidget*> modalWindows() const;

    // Without modal children: raise and activate; with them, each child in registration order is
    // raised above this window and activated instead.
    void makeKeyAndOrderFront();

    void moveWindowByDragWithDeltaPoint(const QPoint& delta, const QRect& originalWindowFrame);

    // The frame rules (visible frame = the screen's available geometry).
    QRect frameRectToShowAll(const QRect& rect) const;
    QRect flexibleFrame(const QRect& rect) const;
    static QRect flexibleFrameWithScreen(const QRect& rect, const QScreen* screen);
    // The saved record "x y w h sx sy sw sh" (window and screen) onto the present screens.
    static QRect flexibleFrameFromRecord(const QString& record, const QRect& currentFrame);
    QRect flexibleFrameAutoString(const QString& autosaveName) const;
    bool canResize(int heightDelta) const;
    // Keeps x and the top edge while the size changes, then keeps the frame on its screen.
    void setFrameFlip(const QRect& rect);
    void updateFrame();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QScreen* currentScreen() const;

    QList<QPointer<QWidget>> modalWindows_;
    QPointer<LoomWireMainWindow> host_;  // the window this one is a modal child of
};
