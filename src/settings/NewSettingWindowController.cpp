#include "settings/NewSettingWindowController.h"

#include <QEvent>

#include "foundation/VynDeskLogger.h"

NewSettingWindowController::NewSettingWindowController(Settings& settings, SettingsServices& services)
    : settings_(settings), services_(services), window_(std::make_unique<QScrollArea>()) {
    window_->setObjectName(QStringLiteral("NewSettingWindow"));
    window_->setWindowTitle(NewSettingView::text("PC_VYN_BODY_PREFERENCES", "Preferences"));
    window_->setWidgetResizable(true);
    view_ = new NewSettingView(settings_, services_);
    window_->setWidget(view_);
    window_->resize(480, 520);
    window_->installEventFilter(this);
}

NewSettingWindowController::~NewSettingWindowController() {
    window_->removeEventFilter(this);
}

void NewSettingWindowController::showWindow() {
    const bool wasVisible = window_->isVisible();
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (!wasVisible) {
        services_.changeWindowCount(true);
    }
}

bool NewSettingWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close) {
        windowShouldClose();
    }
    return QObject::eventFilter(watched, event);
}

void NewSettingWindowController::windowShouldClose() {
    services_.changeWindowCount(false);
    VYN_LOG("[DockerWindowStatus] dockerIconActionStatus Changed");
    services_.windowClosed();
    settings_.setValue(QStringLiteral("IS_DOCK_VIEW_HIDE"), 1);
}
