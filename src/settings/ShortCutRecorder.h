// The control that records the mode-change hot key: a click starts recording, the user holds
// modifiers and presses a key, and the control hands the record to its delegate, which saves it.
// The store's class operations (ShortCutRecorderStore) are reached through this class too.
//
// A key is recorded by its position (the store's key code, from the X keycode through the US
// layout) and shown with the text the user's own layout gives it.
//
// Threads: the main thread.
#pragma once

#include <QWidget>
#include <optional>

#include "foundation/ShortCutRecorderStore.h"

class ShortCutButton;
class ShortCutRecorder;

class ShortCutRecorderDelegate {
public:
    virtual ~ShortCutRecorderDelegate() = default;
    // Once each time recording ends: the record shown now, or none when the user cleared it.
    virtual void ShortCutRecorderRecordValue(ShortCutRecorder* /*recorder*/,
                                             const std::optional<ShortCutRecord>& /*record*/) {}
    // The single-key button: every key it takes, as it takes it (a record without a modifier).
    virtual void ShortCutButtonRecordValue(ShortCutButton* /*button*/, const ShortCutRecord& /*record*/) {}
};

class ShortCutRecorder : public QWidget, public ShortCutRecorderStore {
    Q_OBJECT
public:
    // Mouse states of the control.
    enum RecordStatus { Idle = 0, Pressed = 1, ApplyPressed = 2, ClearPressed = 3 };

    explicit ShortCutRecorder(QWidget* parent = nullptr);

    bool isRecording() const { return isRecording_; }
    const std::optional<ShortCutRecord>& recordValue() const { return recordValue_; }
    void setRecordValue(const std::optional<ShortCutRecord>& record);
    std::uint32_t recordedModifier() const { return recordedModifier_; }
    int currentRecordStatus() const { return currentRecordStatus_; }
    ShortCutRecorderDelegate* delegate() const { return delegate_; }
    void setDelegate(ShortCutRecorderDelegate* delegate) { delegate_ = delegate; }

    bool startRecording();
    void endRecording();
    void clearAndEndRecording();
    void endRecordingWithRecordValue(const std::optional<ShortCutRecord>& record);
    void setDefaultShortCutModifierVisualizeStringMenuApplyString(int keyCode, int modifier,
                                                                  const QString& visualize,
                                                                  const QString& apply);

    // "None" without a modifier, else the modifier's display text.
    QString getDefaultStringShortcut() const;
    // What the control shows: the held modifiers while recording, else the record's text.
    QString label() const;
    QRect clearButtonRect() const;

    // The key's text: the fixed text of a special key, else the user's layout's text with no
    // modifier held. Empty when there is none.
    static QString transformKeyCode(int keyCode, quint32 x11Keycode, int qtKey, const QString& qtText);
    // The stored key code of a key event (its X keycode's position, or its Qt key offscreen).
    static std::optional<int> keyCodeOfEvent(const QKeyEvent& event);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override { return {160, 24}; }
    // A key while recording: whether the control took it.
    virtual bool performKeyEquivalent(const QKeyEvent& event);
    void setHeldModifier(std::uint32_t mask) { recordedModifier_ = mask; }
    void resetRecordStatus() { currentRecordStatus_ = Idle; }

private:
    bool isRecording_ = false;
    std::optional<ShortCutRecord> recordValue_;
    int currentRecordStatus_ = Idle;
    std::uint32_t recordedModifier_ = 0;
    ShortCutRecorderDelegate* delegate_ = nullptr;
};
