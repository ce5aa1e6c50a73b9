#include "app/WidgetsComposition.h"

#include "app/LoomWireMainController.h"
#include "dashboard/MainMenuController.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "kms/KMSIndicatorWindowController.h"

namespace appcomposition {

void WidgetsOfApplication::postNotification(const QString& name, QObject* object) {
    NotificationCenter::defaultCenter().post(name, object);
}

QString WidgetsOfApplication::userDefaultString(const QString& key) {
    return settings_.stringForKey(key);
}

QMenuBar* WidgetsOfApplication::mainMenu() {
    return menu_.menuBar();
}

void WidgetsOfApplication::updateMenuBarSpecialTitle(const QStringList* titles, bool enable) {
    menu_.updateMenuBarSpecialTitle(titles, enable);
}

void WidgetsOfApplication::updateMenuBar(const QStringList* titles, bool enable) {
    menu_.updateMenuBar(titles ? *titles : QStringList(), enable);
}

bool WidgetsOfApplication::hasConnectionRecord() {
    return controller_.connectionInfo() != nullptr;
}

int WidgetsOfApplication::mainState() {
    return controller_.mainState();
}

QString WidgetsOfApplication::desiredMode() {
    return controller_.getDesiredMode();
}

PopupsOfMainController::PopupsOfMainController(LoomWireMainController& controller)
    : controller_(controller) {}

int PopupsOfMainController::mainState() {
    return controller_.mainState();
}

void PopupsOfMainController::setMainState(int state) {
    controller_.setMainState(state);
}

void PopupsOfMainController::switchMode() {
    controller_.switchMode();
}

void PopupsOfMainController::closeIndicatorWindow() {
    KMSIndicatorWindowController::sharedInstance().closeIndicatorWindow();
}

bool PopupsOfMainController::isDisconnectPopup() {
    return controller_.isDisconnectPopup();
}

void PopupsOfMainController::setIsDisconnectPopup(bool v) {
    controller_.setIsDisconnectPopup(v);
}

bool PopupsOfMainController::isChangeModePopUp() {
    return controller_.isChangeModePopUp();
}

void PopupsOfMainController::setIsChangeModePopUp(bool v) {
    controller_.setIsChangeModePopUp(v);
}

}  // namespace appcomposition
