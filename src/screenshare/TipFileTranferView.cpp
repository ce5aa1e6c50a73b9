#include "screenshare/TipFileTranferView.h"

#include <QPainter>

#include "foundation/Bundle.h"
#include "foundation/Localized.h"
#include "screenshare/PTLWindowImages.h"

TipFileTranferView::TipFileTranferView(QWidget* parent) : TurnableOverlay(parent) {
    close_ = new QPushButton(QStringLiteral("×"), this);
    close_->setFlat(true);
    close_->setStyleSheet(QStringLiteral("color: white; border: none;"));
    content_ = localized("TLK_TIPS_FILE_TRANSFER_CONTEXT_1");
}

std::optional<TipFileTranferView::Step> TipFileTranferView::stepFor(int step) {
    switch (step) {
        case 1:
            return Step{"ptl_tips_img_01", localized("TLK_TIPS_FILE_TRANSFER_CONTEXT_1"),
                        localized("TLK_TIPS_FILE_TRANSFER_CONTEXT_01_1"), true};
        case 2:
            return Step{"ptl_tips_img_02", {}, localized("TLK_TIPS_FILE_TRANSFER_CONTEXT_02_1"), true};
        case 3:
            return Step{"ptl_tips_img_03", {}, localized("TLK_TIPS_FILE_TRANSFER_CONTEXT_03_1"), true};
        case 4:
            return Step{"ptl_tips_img_04", {}, localized("TLK_TIPS_FILE_TRANSFER_CONTEXT_04_1"), true};
        case 5:
            return Step{"ptl_tips_img_05", localized("TLK_TIPS_FILE_TRANSFER_ATTACH_FILE"), {}, false};
        default:
            return std::nullopt;
    }
}

void TipFileTranferView::applyStep(const Step& s) {
    picture_ = s.picture;
    if (!s.content.isEmpty()) {
        content_ = s.content;
    }
    step_ = s.stepText;
    stepVisible_ = s.stepVisible;
    update();
}

bool TipFileTranferView::turnTexts(bool turned) {
    if (turned == this->turned()) {
        return false;
    }
    setTurned(turned);
    ++textTurns_;
    return true;
}

void TipFileTranferView::layoutParts(double r) {
    const QSizeF s = logicalSize();
    const QRectF B(0, 0, s.width(), s.height());
    frames_ = ptlgeom::tipFrames(B, B, r, false);
    // The close button is a child widget, so it is placed in display coordinates.
    QRectF close = ptlgeom::flip(frames_.close, s.height());
    if (turned()) {
        close = QRectF(width() - close.y() - close.height(), close.x(), close.height(), close.width());
    }
    close_->setGeometry(close.toRect());
    update();
}

void TipFileTranferView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 178));
    beginTurned(p);
    const double h = logicalSize().height();
    const auto at = [h](const QRectF& bl) { return ptlgeom::flip(bl, h); };
    const QImage picture = Bundle::mainBundleEx().imageNamed(picture_);
    if (!picture.isNull()) {
        p.drawImage(at(frames_.image), picture);
    }
    const QImage icon = ptlimages::named(ptlimages::kTipsIcon);
    if (!icon.isNull()) {
        p.drawImage(at(frames_.icon), icon);
    }
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(std::max(6, int(frames_.titleFont)));
    p.setFont(font);
    p.drawText(at(frames_.title), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tips"));
    font.setPixelSize(std::max(6, int(frames_.contentFont)));
    p.setFont(font);
    p.drawText(at(frames_.content), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, content_);
    if (stepVisible_) {
        font.setPixelSize(std::max(6, int(frames_.stepFont)));
        p.setFont(font);
        p.drawText(at(frames_.step), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, step_);
    }
}
