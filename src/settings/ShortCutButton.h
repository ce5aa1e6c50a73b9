// The single-key recorder: a recorder that takes one key without modifiers and shows it in large
// text. The window that owns it offers the modifiers from a separate list (getShortcutItems) and
// turns the chosen entry into a mask (setRecordedModifier). Every key is taken while the button is
// enabled and recording, Escape included, and each one is handed to the delegate at once; the
// button goes on recording until it loses the keyboard focus.
//
// Threads: the main thread.
#pragma once

#include <QLabel>
#include <QStringList>

#include "settings/ShortCutRecorder.h"

class ShortCutButton : public ShortCutRecorder {
    Q_OBJECT
public:
    explicit ShortCutButton(QWidget* parent = nullptr);

    // The modifier choices: "None", Control, Control with Shift (glyphs joined by a blank).
    static QStringList getShortcutItems();

    // The mask of a modifier choice (each Control glyph 0x40000, each Shift glyph 0x20000;
    // "None" 0); it is kept as the held modifiers and returned.
    std::uint32_t setRecordedModifier(const QString& text);
    // Black key text while enabled, grey while not; only an enabled button takes keys.
    void setEnableButton(bool enable);
    bool isEnable() const { return isEnable_; }
    // The button's end of a key: while recording, the delegate gets the record at once.
    void updateRecordValue(const ShortCutRecord& record);
    // Sizes the key's text to itself and centres it in the button.
    void updateLabel();
    QString getDefaultStringModifiedShortcut() const;

    QLabel* keyString() const { return keyString_; }

protected:
    bool performKeyEquivalent(const QKeyEvent& event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QSize sizeHint() const override { return {80, 40}; }

private:
    QLabel* keyString_;
    bool isEnable_ = false;
};
