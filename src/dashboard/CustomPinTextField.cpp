#include "dashboard/CustomPinTextField.h"

QValidator::State PinLengthValidator::validate(QString& input, int& /*pos*/) const {
    return input.size() <= maximum_ ? Acceptable : Invalid;
}

CustomPinTextField::CustomPinTextField(QWidget* parent) : QLineEdit(parent) {
    setValidator(new PinLengthValidator(kMaximumLength, this));
}

void CustomPinTextField::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    if (onMouseDown_) {
        onMouseDown_();
    }
}
