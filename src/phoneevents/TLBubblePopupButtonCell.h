// The bubble's button cells, shared with the call window, the reply view and the dashboard:
//   TLBubblePopupButtonCell   a flat rounded text button coloured by its type (0 red, 1 green,
//                             2 orange, 3 grey) and the visual state
//   TLBlockIconButtonCell     the "block this app's notifications" icon, one image per state
//
// Threads: the main thread.
#pragma once

#include <QColor>
#include <optional>

#include "widgets/MTButtonCell.h"

class TLBubblePopupButtonCell : public MTButtonCell {
public:
    enum : int { Red = 0, Green = 1, Orange = 2, Grey = 3 };

    int bubblePopupButtonType() const { return bubblePopupButtonType_; }
    void setBubblePopupButtonType(int type) { bubblePopupButtonType_ = type; }

    // The colours of a type in a state: the background (none where the button has no plate) and
    // the title (none in the selected state).
    static std::optional<QColor> backgroundColor(int type, int state);
    static std::optional<QColor> titleColorForState(int state);
    // Where a title of `textSize` goes in `frame`: from x 10 and cut at its end when it is wider
    // than the frame less 10, otherwise centred; both rounded down.
    struct TitlePlacement {
        QRectF rect;
        bool truncated = false;
    };
    static TitlePlacement titlePlacement(const QRectF& frame, const QSizeF& textSize);

    // What the last drawing used.
    std::optional<QColor> lastBackgroundColor() const { return lastBackground_; }
    std::optional<QColor> lastTitleColor() const { return lastTitle_; }

    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame) override;

private:
    int bubblePopupButtonType_ = 0;
    std::optional<QColor> lastBackground_;
    std::optional<QColor> lastTitle_;
};

class TLBlockIconButtonDelegate {
public:
    virtual ~TLBlockIconButtonDelegate() = default;
    virtual void updateNotiViewWithButtonStateForView(int /*state*/, QWidget* /*view*/) {}
};

class TLBlockIconButtonCell : public MTButtonCell {
public:
    static constexpr const char* kImageBase = "ic_block_notification";

    // Not owned.
    void setBlockIconButtonDelegate(TLBlockIconButtonDelegate* delegate) { delegate_ = delegate; }
    TLBlockIconButtonDelegate* blockIconButtonDelegate() const { return delegate_; }

    // The image-name suffix of the current state: "" normal, "_over", "_press"; nullopt in the
    // states that show no image.
    std::optional<QString> getImageNameWithState() const;
    QString imageFileNameWithState() const override;
    QStringList allImageNames() const override;
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame) override;

private:
    TLBlockIconButtonDelegate* delegate_ = nullptr;
};
