// The drawing half of a button: a cell that a control owns and paints through. A cell holds the
// title, the image pair and the title colour; the control gives it the frame to draw into.
// Subclasses draw skin images chosen by a type and the visual state (see MTButtonCell.h).
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>

class ButtonCell {
public:
    ButtonCell() = default;
    virtual ~ButtonCell() = default;
    ButtonCell(const ButtonCell&) = delete;
    ButtonCell& operator=(const ButtonCell&) = delete;

    const QString& title() const { return title_; }
    virtual void setTitle(const QString& title) { title_ = title; }

    // The control that draws through this cell (not owned).
    QWidget* controlView() const { return controlView_; }
    void setControlView(QWidget* view) { controlView_ = view; }
    bool isEnabled() const { return !controlView_ || controlView_->isEnabled(); }

    // The image drawn left of the title, and the one shown while the control is selected.
    const QImage& image() const { return image_; }
    void setImage(const QImage& image) { image_ = image; }
    const QImage& alternateImage() const { return alternateImage_; }
    void setAlternateImage(const QImage& image) { alternateImage_ = image; }
    bool isHighlightedOn() const { return on_; }
    void setHighlightedOn(bool on) { on_ = on; }

    // The title's colour: nullopt when the title carries none; the standard control text
    // colour when the title is empty.
    std::optional<QColor> titleColor() const;
    void setTitleColor(const QColor& colour) { titleColor_ = colour; }

    // Paints the whole cell: the bezel, then the interior.
    void drawWithFrame(QPainter& painter, const QRectF& frame);
    virtual void drawBezelWithFrame(QPainter& /*painter*/, const QRectF& /*frame*/) {}
    // The standard interior: the image (alternate when on) at the left, then the title centred.
    virtual void drawInteriorWithFrame(QPainter& painter, const QRectF& frame);

    // Sets the control's tool tip (the cells that show their title as tip).
    void setControlToolTip(const QString& text);
    // Sets the control's cursor.
    void setControlCursor(Qt::CursorShape shape);

    // Helpers for the subclasses' drawing.
    static QFont systemFont(int size, bool bold = false);
    static QSizeF measure(const QString& text, const QFont& font);
    // The named image at the painter's device pixel ratio; null when unknown.
    static QImage imageFor(QPainter& painter, const QString& name);
    // Draws `image` into `rect` with `mode` at full opacity; nothing for a null image.
    static void drawImage(QPainter& painter, const QRectF& rect, const QImage& image,
                          QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);
    // Draws `text` in `rect` with the tail elided and the given alignment.
    static void drawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                         const QColor& colour, Qt::Alignment alignment, bool elide);

private:
    QString title_;
    QPointer<QWidget> controlView_;
    QImage image_;
    QImage alternateImage_;
    bool on_ = false;
    std::optional<QColor> titleColor_;
};
