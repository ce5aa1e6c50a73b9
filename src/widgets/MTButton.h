// Image-button controls. Each tracks the pointer itself, keeps two flags (pointer inside,
// mouse held down), turns them into the visual state of MTButtonCell.h, pushes it into its
// cell and repaints; a release inside sends the action (the `clicked` signal).
//
//   MTButton            the common image button (hover tool tip, menu-closing click rule)
//   MTSettingButton     the settings windows' button
//   MTButtonOnlyForTip  a tip overlay's button: the action needs no hover
//   DownUpButton        a phone key: extra down and up actions at every press and release
//   DashBoardButton     a plain button
//   CustomButton        a plain button that paints a pressed background while held
//
// All run on the main thread.
#pragma once

#include <QAbstractButton>
#include <memory>

#include "widgets/MTButtonCell.h"

// The shared rule of the four tracking controls; the subclasses set the differences.
class MTTrackingButton : public QAbstractButton {
    Q_OBJECT
public:
    // The control makes an MTButtonCell of its own until one is set.
    explicit MTTrackingButton(QWidget* parent = nullptr);
    ~MTTrackingButton() override;

    MTButtonCell* cell() const { return cell_.get(); }
    void setCell(std::unique_ptr<MTButtonCell> cell);
    // The cell as `T` (nullptr when it is another class).
    template <typename T>
    T* cellAs() const {
        return dynamic_cast<T*>(cell_.get());
    }

    bool entered() const { return entered_; }
    void setEntered(bool entered);
    bool isDown() const { return isDown_; }
    void setIsDown(bool down);
    // The state this control last computed (the cell's state is the one that counts).
    int buttonState() const { return buttonState_; }

    // Recomputes the state from the flags; a cell in the disabled state keeps it.
    void updateButtonState();

    // The cell's state, as owners set it (3 to show a tab or mode as selected, 0 to clear it).
    void setCellState(int state);

    QSize sizeHint() const override;

protected:
    struct Rules {
        bool exitClearsDown = true;
        bool actionNeedsEntered = true;
    };
    void setRules(const Rules& rules) { rules_ = rules; }
    // Clears or sets the flag without recomputing the state.
    void setEnteredQuietly(bool entered) { entered_ = entered; }

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

    virtual void onMouseEntered();
    virtual void onMouseExited();
    virtual void onMouseDown(const QPointF& position);
    virtual void onMouseDragged(const QPointF& position);
    virtual void onMouseUp(const QPointF& position);
    // Whether hover is refused for now (MTButton: a blocked main window).
    virtual bool hoverBlocked() const { return false; }
    virtual void sendAction() { emit clicked(); }

private:
    std::unique_ptr<MTButtonCell> cell_;
    Rules rules_;
    bool entered_ = false;
    bool isDown_ = false;
    int buttonState_ = 0;
};

class MTButton : public MTTrackingButton {
    Q_OBJECT
public:
    explicit MTButton(QWidget* parent = nullptr);

    // The tip is only held until the pointer is over the enabled, unselected button; setting the
    // text that is already held makes it the widget's visible tip.
    void setToolTip(const QString& text);
    const QString& heldToolTip() const { return toolTip_; }

    // True when the last release was the click right after the one that opened a menu.
    bool shownMenu() const { return shownMenu_; }
    int eventNumber() const { return eventNumber_; }
    // The menu-closing rule for a mouse-up of event number `n` (one number per click).
    void recordMouseUpEventNumber(int n);

protected:
    void onMouseEntered() override;
    void onMouseExited() override;
    void onMouseUp(const QPointF& position) override;
    bool hoverBlocked() const override;
    void hideEvent(QHideEvent* event) override;

private:
    QString toolTip_;
    int eventNumber_ = -1;
    bool shownMenu_ = false;
};

class MTSettingButton : public MTTrackingButton {
    Q_OBJECT
public:
    explicit MTSettingButton(QWidget* parent = nullptr);
};

class MTButtonOnlyForTip : public MTTrackingButton {
    Q_OBJECT
public:
    explicit MTButtonOnlyForTip(QWidget* parent = nullptr);
};

class DownUpButton : public MTTrackingButton {
    Q_OBJECT
public:
    explicit DownUpButton(QWidget* parent = nullptr);
    int downUpStateButton() const { return buttonState(); }

signals:
    // Sent at every press and every release, enabled or not, wherever the press began.
    void downAction();
    void upAction();

protected:
    bool event(QEvent* event) override;
};

class DashBoardButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Paints the pressed three-part background while held; sends no action.
class CustomButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;
    bool isPress() const { return isPress_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isPress_ = false;
};

// Counts clicks across the application: the number of the current (or last) mouse press. The
// menu-closing rule of MTButton compares the numbers of two releases.
int mouseEventNumber();
