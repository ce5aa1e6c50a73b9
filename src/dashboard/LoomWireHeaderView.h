// The draggable header of the main window: pressing and moving it moves its window (a
// LoomWireMainWindow) by the pointer's movement since the press; on release the window is kept
// on its screen. While it drags, the main window controller's `isDashboardDragging` is set.
//
// Threads: main thread.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>

class LoomWireMainWindowController;

class LoomWireHeaderView : public QWidget {
    Q_OBJECT
public:
    explicit LoomWireHeaderView(QWidget* parent = nullptr);

    // Closes the first-launch view's more drop-down when a drag begins (the views' own call).
    void setCloseMoreDrop(std::function<void()> closeMoreDrop) { closeMoreDrop_ = std::move(closeMoreDrop); }

    static QPoint findDeltaPointWithPreviousePointNewPoint(const QPoint& previous, const QPoint& next) {
        return next - previous;
    }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> closeMoreDrop_;
    bool pressed_ = false;
    QPoint start_;
    QRect startFrame_;
};
