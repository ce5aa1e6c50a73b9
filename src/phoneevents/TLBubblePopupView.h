// The bubble's background and window, shared with the call window and the reply view:
//   TLBubblePopupView        draws the bubble skin ("call_popup_bg_01" to "_08": corners and
//                            edges) around a light grey plate, at any size
//   TLBubblePopupMainWindow  a frameless, see-through top-level window that appears without
//                            taking the keyboard and may still become the active window when
//                            its owner asks (to type a reply)
//
// Threads: the main thread.
#pragma once

#include <QRectF>
#include <QWidget>
#include <array>

class TLBubblePopupView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kSkinBase = "call_popup_bg";

    explicit TLBubblePopupView(QWidget* parent = nullptr);

    // Where each piece goes in a view of `size` (top-left origin), given the pieces' sizes in
    // points (index 0 for "_01" ... 7 for "_08"): the plate, the top strip, the left and right
    // edges and the bottom strip.
    struct Layout {
        QRectF plate, top, left, right, bottom;
    };
    static Layout layoutFor(const QSizeF& size, const std::array<QSizeF, 8>& parts);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TLBubblePopupMainWindow : public QWidget {
    Q_OBJECT
public:
    explicit TLBubblePopupMainWindow(QWidget* parent = nullptr);

    bool canBecomeKeyWindow() const { return true; }
    // Makes the window the active one (it is shown without taking the keyboard).
    void makeKeyWindow();
};
