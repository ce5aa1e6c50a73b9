#include "settings/ShortCutButton.h"

#include <QKeyEvent>
#include <QPainter>

#include "foundation/ShortCutKeys.h"

namespace {

const QString kControlGlyph = QString(QChar(0x2303));
const QString kShiftGlyph = QString(QChar(0x21E7));
constexpr std::uint32_t kControlMask = 0x40000;
constexpr std::uint32_t kShiftMask = 0x20000;
const QColor kDisabledGrey(190, 190, 190);

}  // namespace

ShortCutButton::ShortCutButton(QWidget* parent) : ShortCutRecorder(parent), keyString_(new QLabel(this)) {
    keyString_->setObjectName(QStringLiteral("keyString"));
    keyString_->setFrameShape(QFrame::NoFrame);
    keyString_->setTextInteractionFlags(Qt::NoTextInteraction);
    keyString_->setTextFormat(Qt::PlainText);
    keyString_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = keyString_->font();
    font.setPointSize(20);
    keyString_->setFont(font);
    setEnableButton(false);
}

QStringList ShortCutButton::getShortcutItems() {
    return {QStringLiteral("None"), kControlGlyph, kControlGlyph + QLatin1Char(' ') + kShiftGlyph};
}

std::uint32_t ShortCutButton::setRecordedModifier(const QString& text) {
    std::uint32_t mask = 0;
    for (const QString& part : text.split(QLatin1Char(' '))) {
        if (part == kControlGlyph) {
            mask += kControlMask;
        } else if (part == kShiftGlyph) {
            mask += kShiftMask;
        }
    }
    setHeldModifier(mask);
    return mask;
}

void ShortCutButton::setEnableButton(bool enable) {
    isEnable_ = enable;
    QPalette p = keyString_->palette();
    p.setColor(QPalette::WindowText, enable ? QColor(Qt::black) : kDisabledGrey);
    keyString_->setPalette(p);
    update();
}

void ShortCutButton::updateRecordValue(const ShortCutRecord& record) {
    if (!isRecording()) {
        return;
    }
    // The record is not kept as the button's own: each further key replaces the delegate's.
    setHeldModifier(0);
    resetRecordStatus();
    update();
    if (ShortCutRecorderDelegate* d = delegate()) {
        d->ShortCutButtonRecordValue(this, record);
    }
}

void ShortCutButton::updateLabel() {
    keyString_->adjustSize();
    keyString_->move((width() - keyString_->width()) / 2, (height() - keyString_->height()) / 2);
}

QString ShortCutButton::getDefaultStringModifiedShortcut() const {
    return recordValue() ? recordValue()->visualizeString : QString();
}

bool ShortCutButton::performKeyEquivalent(const QKeyEvent& event) {
    // No check of modifiers, reserved keys or focus: every key is the button's.
    if (!isEnable_ || !isRecording()) {
        return false;
    }
    const std::optional<int> keyCode = keyCodeOfEvent(event);
    if (!keyCode) {
        return false;
    }
    const QString text = transformKeyCode(*keyCode, event.nativeScanCode(), event.key(), event.text());
    keyString_->setText(text.toUpper());
    updateLabel();
    const auto special = ShortCutKeys::specialKey(*keyCode);
    updateRecordValue(ShortCutRecord{*keyCode, std::nullopt, text, special ? special->menuCharacter : text});
    return true;
}

void ShortCutButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QColor frame = kDisabledGrey;
    if (isEnable_) {
        frame = isRecording() ? QColor(Qt::blue) : QColor(Qt::black);
    }
    p.setPen(frame);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ShortCutButton::resizeEvent(QResizeEvent* event) {
    ShortCutRecorder::resizeEvent(event);
    updateLabel();
}
