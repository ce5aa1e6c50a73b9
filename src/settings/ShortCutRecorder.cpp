#include "settings/ShortCutRecorder.h"

#include <QKeyEvent>
#include <QPainter>

#include "foundation/ShortCutKeys.h"
#include "foundation/VynDeskLogger.h"
#include "platform/KeyboardLayout.h"

namespace {

// The ISO keyboard's extra key beside the left Shift: a US layout gives it the symbols of
// Shift+comma, so its position is told by its X keycode.
constexpr quint32 kIsoExtraX11Keycode = 94;
constexpr int kIsoSectionKeyCode = 10;
constexpr int kClearButtonWidth = 19;

bool isModifierKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_CapsLock:
            return true;
        default:
            return false;
    }
}

}  // namespace

ShortCutRecorder::ShortCutRecorder(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void ShortCutRecorder::setRecordValue(const std::optional<ShortCutRecord>& record) {
    recordValue_ = record;
    if (!isRecording_) {
        update();
    }
}

bool ShortCutRecorder::startRecording() {
    if (!isRecording_) {
        setFocus(Qt::MouseFocusReason);
        isRecording_ = true;
        update();
    }
    return true;
}

void ShortCutRecorder::endRecording() {
    endRecordingWithRecordValue(recordValue_);
}

void ShortCutRecorder::clearAndEndRecording() {
    endRecordingWithRecordValue(std::nullopt);
}

void ShortCutRecorder::endRecordingWithRecordValue(const std::optional<ShortCutRecord>& record) {
    if (!isRecording_) {
        return;
    }
    isRecording_ = false;
    recordedModifier_ = 0;
    currentRecordStatus_ = Idle;
    setRecordValue(record);
    update();
    clearFocus();
    if (delegate_) {
        delegate_->ShortCutRecorderRecordValue(this, record);
    }
}

void ShortCutRecorder::setDefaultShortCutModifierVisualizeStringMenuApplyString(int keyCode, int modifier,
                                                                                const QString& visualize,
                                                                                const QString& apply) {
    recordValue_.reset();
    if (modifier != 0 && !visualize.isEmpty() && !apply.isEmpty()) {
        recordValue_ = ShortCutRecord{keyCode, modifier, visualize, apply};
    }
}

QString ShortCutRecorder::getDefaultStringShortcut() const {
    if (!recordValue_ || !recordValue_->modifier) {
        return QStringLiteral("None");
    }
    return ShortCutKeys::modifierDisplayText(std::uint32_t(*recordValue_->modifier));
}

QString ShortCutRecorder::label() const {
    if (isRecording_ && recordedModifier_ != 0) {
        return ShortCutKeys::modifierDisplayText(recordedModifier_);
    }
    if (recordValue_) {
        return ShortCutKeys::modifierDisplayText(std::uint32_t(recordValue_->modifier.value_or(0))) +
               recordValue_->visualizeString;
    }
    return {};
}

QRect ShortCutRecorder::clearButtonRect() const {
    const QRect r = rect();
    if (!recordValue_) {
        return QRect(r.right() - 5, r.top(), 0, 0);
    }
    return QRect(r.right() + 1 - kClearButtonWidth, r.top(), kClearButtonWidth, r.height());
}

QString ShortCutRecorder::transformKeyCode(int keyCode, quint32 x11Keycode, int qtKey,
                                           const QString& qtText) {
    if (const auto special = ShortCutKeys::specialKey(keyCode)) {
        return special->plainText;
    }
    if (x11Keycode != 0) {
        return KeyboardLayout::textForX11Keycode(x11Keycode);
    }
    // Without an X server (offscreen) the event's own text is all there is.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        return QString(QChar(qtKey)).toLower();
    }
    return qtText.size() == 1 && qtText.at(0).isPrint() ? qtText : QString();
}

std::optional<int> ShortCutRecorder::keyCodeOfEvent(const QKeyEvent& event) {
    const quint32 x11Keycode = event.nativeScanCode();
    if (x11Keycode == kIsoExtraX11Keycode) {
        return kIsoSectionKeyCode;
    }
    if (x11Keycode != 0) {
        if (const auto code =
                ShortCutKeys::macKeyCodeFromKeysym(KeyboardLayout::usKeysymForX11Keycode(x11Keycode))) {
            return code;
        }
    }
    return ShortCutKeys::macKeyCodeFromQtKey(event.key(), event.modifiers());
}

bool ShortCutRecorder::event(QEvent* e) {
    // While recording every key is the control's: no shortcut of the window and no focus move
    // on Tab may take it first.
    if (isRecording_ && e->type() == QEvent::ShortcutOverride) {
        e->accept();
        return true;
    }
    if (isRecording_ && e->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    return QWidget::event(e);
}

void ShortCutRecorder::keyPressEvent(QKeyEvent* event) {
    if (isRecording_ && isModifierKey(event->key())) {
        recordedModifier_ = ShortCutKeys::maskFromQtModifiers(event->modifiers());
        VYN_LOG("recorded modifier 0x%x %s", recordedModifier_,
                qPrintable(ShortCutKeys::modifierDisplayText(recordedModifier_)));
        update();
        event->accept();
        return;
    }
    if (performKeyEquivalent(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ShortCutRecorder::keyReleaseEvent(QKeyEvent* event) {
    if (isRecording_ && isModifierKey(event->key())) {
        // A release reports the modifiers still held, the released one included on X11.
        Qt::KeyboardModifiers held = event->modifiers();
        switch (event->key()) {
            case Qt::Key_Shift:
                held &= ~Qt::ShiftModifier;
                break;
            case Qt::Key_Control:
                held &= ~Qt::ControlModifier;
                break;
            case Qt::Key_Alt:
                held &= ~Qt::AltModifier;
                break;
            default:
                held &= ~Qt::MetaModifier;
                break;
        }
        recordedModifier_ = ShortCutKeys::maskFromQtModifiers(held);
        update();
    }
    QWidget::keyReleaseEvent(event);
}

bool ShortCutRecorder::performKeyEquivalent(const QKeyEvent& event) {
    if (!hasFocus() || currentRecordStatus_ != Idle || !isRecording_) {
        return false;
    }
    const std::optional<int> keyCode = keyCodeOfEvent(event);
    if (!keyCode) {
        return false;
    }
    switch (*keyCode) {
        case ShortCutKeys::kKeyCodeEscape:
        case ShortCutKeys::kKeyCodeDelete:
        case ShortCutKeys::kKeyCodeForwardDelete:
        case ShortCutKeys::kKeyCodeSpace:
        case ShortCutKeys::kKeyCodeClear:
            endRecordingWithRecordValue(recordValue_);
            return true;
        default:
            break;
    }
    const std::uint32_t mask = ShortCutKeys::maskFromQtModifiers(event.modifiers());
    if (mask == 0 || isRegisteredShortCutAtMain(*keyCode, mask)) {
        // Left to the window; recording goes on.
        return false;
    }
    VYN_LOG("value is %d", *keyCode);
    const QString text = transformKeyCode(*keyCode, event.nativeScanCode(), event.key(), event.text());
    if (text.isEmpty()) {
        VYN_LOG("No text for the key %d: the hot key is not changed", *keyCode);
        endRecordingWithRecordValue(recordValue_);
        return true;
    }
    const auto special = ShortCutKeys::specialKey(*keyCode);
    const ShortCutRecord record{*keyCode, int(mask), text.toUpper(), special ? special->menuCharacter : text};
    endRecordingWithRecordValue(record);
    recordedModifier_ = 0;
    return true;
}

void ShortCutRecorder::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (!isRecording_) {
        if (rect().contains(at)) {
            currentRecordStatus_ = Pressed;
            update();
            return;
        }
    } else if (clearButtonRect().contains(at)) {
        currentRecordStatus_ = ClearPressed;
        update();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ShortCutRecorder::mouseReleaseEvent(QMouseEvent* event) {
    if (currentRecordStatus_ == Idle) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    const int status = currentRecordStatus_;
    currentRecordStatus_ = Idle;
    if (window()->isActiveWindow()) {
        if (status == Pressed && rect().contains(at)) {
            startRecording();
        } else if (status == ClearPressed && clearButtonRect().contains(at)) {
            clearAndEndRecording();
        }
    }
    update();
}

void ShortCutRecorder::focusOutEvent(QFocusEvent* event) {
    // Losing the keyboard focus ends recording and keeps the record.
    endRecording();
    QWidget::focusOutEvent(event);
}

void ShortCutRecorder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // A plain recorder is never "enabled" in the button's sense: its frame stays grey.
    p.setPen(QColor(190, 190, 190));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(isRecording_ ? palette().color(QPalette::Active, QPalette::WindowText)
                          : palette().color(QPalette::Disabled, QPalette::WindowText));
    const QRect text = rect().adjusted(7, 0, -kClearButtonWidth, 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(label(), Qt::ElideRight, text.width()));
    if (isRecording_ && recordValue_) {
        p.drawText(clearButtonRect(), Qt::AlignCenter, QStringLiteral("\u00D7"));
    }
}
