// The one way the transfer popups reach the application above them.
#pragma once

#include <QString>

// What the transfer popups need of the application above them (the main controller's flags and
// window count, the phone's name, the completion bubble), as one narrow interface with empty
// defaults. The composition installs its implementation; tests plug in recording fakes.
//
// Main thread only.
class TransferPopupServices {
public:
    virtual ~TransferPopupServices() = default;

    // The installed implementation; a default one (that does nothing) until one is set.
    static TransferPopupServices& instance();
    // Installs `services` (not owned); nullptr restores the default one.
    static void setInstance(TransferPopupServices* services);

    // The connected phone's display name.
    virtual QString deviceName() { return {}; }
    // A progress popup is open (the main controller's `isTranferWorkingPopup`).
    virtual void setIsTranferWorkingPopup(bool) {}
    // An informational window opened (true) or closed (the main controller's window count).
    virtual void changeWindowCount(bool) {}
    // The interrupted-transfer notice is open (the main controller's `isInteruptPopup`).
    virtual bool isInteruptPopup() { return interuptPopup_; }
    virtual void setIsInteruptPopup(bool on) { interuptPopup_ = on; }
    // The progress of the running upload or download in percent, -1 when none runs (the main
    // controller's `uploadingFileTransferStatus` / `downloadingFileTransferStatus`), unless the
    // controller holds them (`fileTransferDataStatusLock`) when a set ends.
    virtual void setFileTransferStatus(bool /*upload*/, double /*percent*/) {}
    virtual bool fileTransferDataStatusLock() { return false; }
    // A download from the phone runs (the main controller's `transferingFileDownload`): the drop
    // targets refuse new files meanwhile.
    virtual void setTransferingFileDownload(bool) {}
    // A download ended whole: the completion bubble with its title and the folder the files went to.
    virtual void showCompletionNotice(const QString& /*title*/, const QString& /*savedPath*/) {}

private:
    bool interuptPopup_ = false;
};
