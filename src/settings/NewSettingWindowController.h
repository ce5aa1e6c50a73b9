// The settings window: the content view in a scroll area of a window of its own. Made once and
// kept for the life of the process; closing hides it.
//
// Threads: the main thread.
#pragma once

#include <QObject>
#include <QScrollArea>
#include <memory>

#include "settings/NewSettingView.h"

class NewSettingWindowController : public QObject {
    Q_OBJECT
public:
    NewSettingWindowController(Settings& settings, SettingsServices& services);
    ~NewSettingWindowController() override;

    // Shows the window and counts it as open; a visible window is only brought to the front.
    void showWindow();
    QWidget* window() const { return window_.get(); }
    NewSettingView* SettingView() const { return view_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowShouldClose();

    Settings& settings_;
    SettingsServices& services_;
    std::unique_ptr<QScrollArea> window_;
    NewSettingView* view_ = nullptr;
};
