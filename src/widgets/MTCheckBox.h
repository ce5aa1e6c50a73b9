// Two-state controls: the skin check box with its delegate, the radio cells and the radio
// matrix with hover looks, the draggable two-position switch, the label overlay that turns a
// click into "CLICKCHECKBOX", and the flat hotspot text button. Main thread only.
#pragma once

#include <QAbstractButton>
#include <QDateTime>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "widgets/ButtonCell.h"

// Check-box visual states (not those of the image buttons): 0 normal, 1 over, 2 pressed,
// 3 disabled (set only by owners).
class MTcheckBoxDelegate {
public:
    virtual ~MTcheckBoxDelegate() = default;
    // Every change of the value, also one made in code.
    virtual void checkBoxDidClick(bool checked) = 0;
};

class MTCheckBoxCell : public ButtonCell {
public:
    bool checked() const { return checked_; }
    void setChecked(bool checked);
    int buttonState() const { return buttonState_; }
    void setButtonState(int state);
    // The state word: "", "over", "press", "dis" for states 0..3.
    QString checkBoxImageSet() const;
    // The image name for the value and state ("" above state 3); rebuilds the cell's image.
    QString checkBoxImageName() const;
    void setCheckBoxImage();
    static QStringList allImageNames();

private:
    bool checked_ = false;
    int buttonState_ = 0;
};

class MTCheckBox : public QAbstractButton {
    Q_OBJECT
public:
    explicit MTCheckBox(QWidget* parent = nullptr);

    bool checked() const { return checked_; }
    // Stores the value, tells the delegate (also when unchanged) and repaints.
    void setChecked(bool checked);
    int checkBoxState() const { return checkBoxState_; }
    void setCheckBoxState(int state);
    void setCheckBoxDelegate(MTcheckBoxDelegate* delegate) { delegate_ = delegate; }
    MTCheckBoxCell* cell() { return &cell_; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    MTCheckBoxCell cell_;
    bool checked_ = false;
    int checkBoxState_ = 0;
    MTcheckBoxDelegate* delegate_ = nullptr;
    bool tracking_ = false;
};

// A radio cell of MTMatrix: 0 normal, 1 over, 2 disabled.
class MTRadioButtonCell : public ButtonCell {
public:
    MTRadioButtonCell();
    int radioButtonState() const { return radioButtonState_; }
    void setRadioButtonState(int state);
    // The "off" and "on" image names of a state (empty for other states).
    static std::pair<QString, QString> radioImageSetWithState(int state);

private:
    int radioButtonState_ = 0;
};

// The radio of the settings pages: the image and the title beside it.
class STRadioButtonCell : public ButtonCell {
public:
    const QString& radioTitle() const { return radioTitle_; }
    void setRadioTitle(const QString& title) { radioTitle_ = title; }
    bool radioState() const { return radioState_; }
    void setSettingRadioState(bool on);
    QString getImageName() const;
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame) override;

private:
    QString radioTitle_;
    bool radioState_ = false;
};

// A host control for an STRadioButtonCell (the settings pages place one per option).
class STRadioButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit STRadioButton(QWidget* parent = nullptr);
    STRadioButtonCell* cell() { return &cell_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    STRadioButtonCell cell_;
};

// A one-column radio matrix: exactly one row selected; rows 0 and 1 get hover looks.
class MTMatrix : public QWidget {
    Q_OBJECT
public:
    explicit MTMatrix(QWidget* parent = nullptr);

    // Appends a row with `title`; the first row starts selected.
    void addRow(const QString& title);
    int rowCount() const { return int(cells_.size()); }
    MTRadioButtonCell* cellAtRow(int row) const;
    QRect cellFrame(int row) const;
    int selectedRow() const { return selected_; }
    void selectCellAtRow(int row);

    int radioButtonState() const { return radioButtonState_; }
    void setRadioButtonState(int state) { radioButtonState_ = state; }

    QSize sizeHint() const override;

signals:
    // The user selected a row (the matrix's action).
    void action(int row);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int rowAt(const QPointF& position) const;

    std::vector<std::unique_ptr<MTRadioButtonCell>> cells_;
    int selected_ = -1;
    int hoverRow_ = -1;
    int radioButtonState_ = 0;
    static constexpr int kRowHeight = 22;
};

// A two-position switch: Wi-Fi (knob on the right) or not (knob on the left). The knob can be
// tapped over or dragged; its centre `x` is kept in the switch's own coordinates.
class MTSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit MTSwitch(QWidget* parent = nullptr);

    bool isWiFi() const { return isWiFi_; }
    void setIsWiFi(bool wifi);
    void refreshStateToWiFi(bool wifi);
    double x() const { return x_; }
    void setX(double x) { x_ = x; }
    bool isDisabled() const { return isDisabled_; }
    void setIsDisabled(bool disabled) { isDisabled_ = disabled; }
    bool isDraggingMode() const { return isDraggingMode_; }
    // NO when a toggle time is held and less than a second has passed; otherwise holds now.
    bool isTimePassedToSwitchMode();
    // The knob image for the current enabled state.
    QString knobImageName() const;

    QSize sizeHint() const override { return QSize(60, 26); }

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void mouseDown(double p);
    void mouseDragged(double p);
    void mouseUp(double p);

    bool isWiFi_ = false;
    double x_ = 0;
    bool isDisabled_ = false;
    std::optional<QDateTime> toggledTime_;
    bool isDraggingMode_ = false;
};

// A transparent view over a check box's label: a click posts "CLICKCHECKBOX".
class SelectCheckBoxView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void clickCheckBox();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
