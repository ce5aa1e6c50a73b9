#include "app/LiveUpdateComposition.h"

#include "widgets/MLPopupManager.h"

LiveUpdateWindows::LiveUpdateWindows() {
    LiveUpdatePopups::registerClasses();
}

void LiveUpdateWindows::showCheckingPopup() {
    MLPopupManager::sharedInstance().showCheckingUpdatePopup();
}

void LiveUpdateWindows::closeCheckingPopup() {
    MLPopupManager::sharedInstance().closePopup();
}

void LiveUpdateWindows::showLatestUpdatePopup() {
    MLPopupManager::sharedInstance().showLatestUpdatePopup();
}

void LiveUpdateWindows::showOfferPopup(LiveUpdateController& controller) {
    auto* popup = new MTLiveUpdatePopUpController(controller);
    popup->showWindow();
    popup->orderFrontAsKey();
}

void LiveUpdateWindows::showProgressPopup(LiveUpdateController& controller, const QString& version,
                                          qint64 totalBytes) {
    progressPopup_ = new MTLiveUpdateProgressPopupController(controller, version, totalBytes);
    progressPopup_->showWindow();
}

void LiveUpdateWindows::setDownloadProgress(float percent) {
    if (progressPopup_) {
        progressPopup_->didProgressDownloadingFileWithBytes(percent);
    }
}

void LiveUpdateWindows::closeProgressPopup() {
    // The popup releases itself once closed.
    if (MTLiveUpdateProgressPopupController* popup = progressPopup_.data()) {
        progressPopup_ = nullptr;
        popup->closePopup();
    }
}

LiveUpdateComposition::LiveUpdateComposition() {
    LiveUpdateHost::setInstance(&windows_);
}

LiveUpdateComposition::~LiveUpdateComposition() {
    if (&LiveUpdateHost::instance() == &windows_) {
        LiveUpdateHost::setInstance(nullptr);
    }
}
