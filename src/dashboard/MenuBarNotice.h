// A short notice under the status area at the top right of a screen: a frameless window that
// never takes the focus and stays above other windows, dark translucent with a white border
// and white text, centred on its anchor point and hanging 5 pixels below it.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

class QLabel;
class QScreen;

class MenuBarNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDistance = 5;
    static constexpr int kBorderWidth = 2;
    static constexpr int kMargin = 2;
    static constexpr int kCornerRadius = 8;

    explicit MenuBarNotice(const QString& text);

    QString text() const;
    // The label's size after fitting the text (at most 400 wide, 16-pixel system font).
    QSize labelSize() const;
    // The anchor on `screen`'s available geometry (the primary screen when null): 10 pixels
    // left of the right edge by half the label's width, on the top edge.
    QPoint anchorOn(const QScreen* screen) const;
    // Places the window centred below `anchor` and shows it without activating it.
    void showAt(const QPoint& anchor);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
};
