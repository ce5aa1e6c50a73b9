// What the widget kit and the popup framework ask of the running application: the notification
// centre, the user defaults, the application menu (`WidgetsOfApplication`), and the main
// controller's mode and popup flags (`PopupsOfMainController`). Made by DashboardComposition.
//
// Threads: main thread.
#pragma once

#include "widgets/MLPopupManager.h"
#include "widgets/WidgetsServices.h"

class LoomWireMainController;
class MainMenuController;
class Settings;

namespace appcomposition {

// What the widget kit asks of the application: the notification centre, the window-frame
// records in the user defaults, the application menu and its forwarders to the status menu.
class WidgetsOfApplication : public WidgetsServices {
public:
    WidgetsOfApplication(Settings& settings, LoomWireMainController& controller, MainMenuController& menu)
        : settings_(settings), controller_(controller), menu_(menu) {}
    void postNotification(const QString& name, QObject* object) override;
    QString userDefaultString(const QString& key) override;
    QMenuBar* mainMenu() override;
    void updateMenuBarSpecialTitle(const QStringList* titles, bool enable) override;
    void updateMenuBar(const QStringList* titles, bool enable) override;
    bool hasConnectionRecord() override;
    int mainState() override;
    QString desiredMode() override;

private:
    Settings& settings_;
    LoomWireMainController& controller_;
    MainMenuController& menu_;
};

// What the popups (leave the mode, change the mode, close the phone window) ask of the main
// controller: its mode, the mode change, and the flags that keep a second copy of a popup away.
// Without them a popup read a mode of its own (always none) and its OK changed nothing.
class PopupsOfMainController : public PopupServices {
public:
    explicit PopupsOfMainController(LoomWireMainController& controller);
    int mainState() override;
    void setMainState(int state) override;
    void switchMode() override;
    void closeIndicatorWindow() override;
    bool isDisconnectPopup() override;
    void setIsDisconnectPopup(bool v) override;
    bool isChangeModePopUp() override;
    void setIsChangeModePopUp(bool v) override;

private:
    LoomWireMainController& controller_;
};

}  // namespace appcomposition
