// One of the two PIN fields of the first-launch page: at most four characters, refused as a
// whole when an edit (a paste included) would make it longer, and a click that puts the hint
// back after a failed PIN.
//
// Main thread only.
#pragma once

#include <QLineEdit>
#include <QValidator>
#include <functional>

// Accepts a text of at most `maximum` characters; a longer result is refused whole (a cut to the
// maximum would take part of a pasted PIN, which the user never typed).
class PinLengthValidator : public QValidator {
    Q_OBJECT
public:
    explicit PinLengthValidator(int maximum, QObject* parent = nullptr)
        : QValidator(parent), maximum_(maximum) {}
    State validate(QString& input, int& pos) const override;

private:
    int maximum_;
};

class CustomPinTextField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kMaximumLength = 4;

    explicit CustomPinTextField(QWidget* parent = nullptr);
    // Runs after the ordinary handling of every click into the field.
    void setOnMouseDown(std::function<void()> fn) { onMouseDown_ = std::move(fn); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> onMouseDown_;
};
