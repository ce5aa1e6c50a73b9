// The phone-screen window's two drop-downs: the tool box (`NewToolBoxView`, five items: always
// on top, rotate, window transparency, capture, presentation mode) and the transparency
// drop-down (`WinTransparencyView`: a vertical slider from 15 to 100 percent and its label).
// Moving the slider sets the window's opacity and stores it in "TRANSPARENCY_VALUE", which the
// window applies again when it loads.
//
// Lengths given by the design from the bottom left are converted once, where an item is placed.
//
// Threads: the main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QWidget>
#include <array>

class ItemToolBoxView;
class Settings;

// What a tool-box item's owner hears.
class ToolBoxViewDelegate {
public:
    virtual ~ToolBoxViewDelegate() = default;
    virtual void handleMouseUpEvent(ItemToolBoxView* /*item*/, int /*viewType*/) {}
    virtual void handleMouseEnteredEvent(ItemToolBoxView* /*item*/, int /*viewType*/) {}
};

class ItemToolBoxView : public QWidget {
    Q_OBJECT
public:
    enum Type { AlwaysOnTop = 0, Rotate = 1, WindowTransparency = 2, Capture = 3, SideBySide = 4 };
    enum State { Normal = 0, Over = 1, Pressed = 2, Selected = 3, Disabled = 4 };

    explicit ItemToolBoxView(QWidget* parent = nullptr);

    int toolBoxViewType() const { return toolBoxViewType_; }
    void setToolBoxViewType(int type) { toolBoxViewType_ = type; }
    int viewState() const { return viewState_; }
    void setViewState(int state);
    bool isMouseEnter() const { return isMouseEnter_; }
    bool isDown() const { return isDown_; }
    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool on);
    void setToolBoxViewDelegate(ToolBoxViewDelegate* delegate) { delegate_ = delegate; }
    QLabel* itemTextField() const { return itemTextField_; }
    QLabel* itemImageView() const { return itemImageView_; }
    void forceUpdateState() { update(); }

    // The icon's image name for a type, selection and state ("" for an unknown type).
    static QString imageNameFor(int type, bool selected, int state);
    QString imageName() const { return imageNameFor(toolBoxViewType_, isSelected_, viewState_); }
    // Background and label colours of a state.
    static QColor backgroundColorFor(int state);
    static QColor textColorFor(int state);

    // The pointer events as the item handles them (also what the widget events call).
    void mouseEntered();
    void mouseExited();
    void mouseDown();
    void mouseUp(bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateState();

    int toolBoxViewType_ = 0;
    int viewState_ = Normal;
    bool isMouseEnter_ = false;
    bool isDown_ = false;
    bool isSelected_ = false;
    ToolBoxViewDelegate* delegate_ = nullptr;
    QLabel* itemImageView_;
    QLabel* itemTextField_;
    QLabel* arrow_ = nullptr;
};

class NewToolBoxView : public QWidget {
    Q_OBJECT
public:
    explicit NewToolBoxView(QWidget* parent = nullptr);

    ItemToolBoxView* alwaysOnTopView() const { return items_[0]; }
    ItemToolBoxView* rotateScreenView() const { return items_[1]; }
    ItemToolBoxView* windowTransparency() const { return items_[2]; }
    ItemToolBoxView* captureScreenView() const { return items_[3]; }
    ItemToolBoxView* sideBySideView() const { return items_[4]; }
    ItemToolBoxView* item(int type) const { return items_[size_t(type)]; }

    double ratio() const { return ratio_; }
    double itemX() const { return item_x_; }
    double itemW() const { return item_w_; }
    void updateRatioWhenResize(double r);
    // Lays the items out with presentation mode (five rows) or without it (four).
    void updateWhenResize();
    void updateWhenResizeNotSupportSideBySide();
    bool supportsSideBySide() const { return withSideBySide_; }
    // The box's height before scaling: 208 with presentation mode, else 167.
    double backgroundHeight() const { return withSideBySide_ ? 208 : 167; }
    void setToolBoxViewDelegate(ToolBoxViewDelegate* delegate);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutItems(const std::array<double, 5>& ys, double labelHeight);

    std::array<ItemToolBoxView*, 5> items_{};
    double ratio_ = 1.0;
    double item_x_ = 3.0;
    double item_w_ = 256;
    bool withSideBySide_ = true;
};

// The slider of the transparency drop-down, drawn with the window's images.
class TransparencySliderView : public QSlider {
    Q_OBJECT
public:
    explicit TransparencySliderView(QWidget* parent = nullptr);
    void setScale(double s) { s_ = s; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double s_ = 1.0;
};

class WinTransparencyView : public QWidget {
    Q_OBJECT
public:
    // `target`: the window whose opacity the slider sets; `settings`: where the value is kept.
    WinTransparencyView(QWidget* target, Settings& settings, QWidget* parent = nullptr);

    TransparencySliderView* sliderView() const { return sliderView_; }
    QLabel* percentTransparency() const { return percentTransparency_; }
    // `s`: the scale, min(1, the skin's ratio).
    void initSliderView(double s);
    void updateSliderView();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void placeControls(int value, bool moving);

    QPointer<QWidget> target_;
    Settings& settings_;
    TransparencySliderView* sliderView_;
    QLabel* percentTransparency_;
    double s_ = 1.0;
};
