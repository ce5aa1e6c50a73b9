// The one-time notice that, while this application is installed, other programs cannot use the
// phone's storage over USB (its driver holds the phone's interface). Shown at the main window's
// load while "AFT_NOTICE" is set and the drivers' host is installed to take the phone, as a
// window-modal box opened without a nested event loop; once it closes the setting is cleared,
// so it is shown once.
//
// Threads: main thread.
#pragma once

class QMessageBox;
class QWidget;
class Settings;

namespace AftNotice {
inline constexpr const char* kKey = "AFT_NOTICE";

// Writes "SHOW_FILE_SHARING_FIELD" and "AFT_NOTICE" true when absent; when "AFT_NOTICE" is true
// and the drivers' host holds the phone's storage, opens the notice over `parent` and answers it
// (it deletes itself when closed), else null.
QMessageBox* showIfDue(Settings& settings, QWidget* parent);
}  // namespace AftNotice
