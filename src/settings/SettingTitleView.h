// The small pieces the older settings windows share: the section title bar, the text of a key
// with the key itself as fallback (these windows name no string table, so a missing translation
// shows the key), and the fades with which they show and hide their windows.
//
// Threads: the main thread.
#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>

// A section title bar: a bold grey label on a light grey band; its tip is its text.
class SettingTitleView : public QWidget {
    Q_OBJECT
public:
    explicit SettingTitleView(QWidget* parent = nullptr);
    QLabel* lableText() const { return lableText_; }
    QSize sizeHint() const override { return {346, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* lableText_;
};

namespace settingstext {
// The text of `key` in the chosen language, the key itself when no table holds it.
QString text(const char* key);
// `format` with each "%@" replaced by the next of `objects`, in order; a format without
// placeholders (a key shown as itself) stays as it is.
QString format(QString format, const QStringList& objects);
}  // namespace settingstext

class QKeyEvent;
class Settings;
class MTTrackingButton;

namespace settingstext {
// A kit button's title: its text and the title its cell draws.
void setTitle(MTTrackingButton* button, const QString& title);
}  // namespace settingstext

namespace settingskeys {
// A key typed in one of these windows: the application's own shortcut (the mode-change hot key, a
// reserved key) answers false and is handled as usual; any other key is posted as
// "PTL_SEND_KEY_DOWN" / "PTL_SEND_KEY_UP" with `sender` as object and answers true.
bool forwardKey(QKeyEvent* event, bool down, QObject* sender, const Settings& settings);
}  // namespace settingskeys

namespace settingsfade {
// Fades `window` in over 0.4 s; returns at once.
void fadeIn(QWidget* window);
// Fades `window` out over 0.2 s without blocking; `done` runs when the fade has ended (the caller
// closes the window there). A window already gone runs `done` at once.
void fadeOut(QWidget* window, std::function<void()> done);
}  // namespace settingsfade
