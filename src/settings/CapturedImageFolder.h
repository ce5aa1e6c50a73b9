// The folder for captured images as both settings windows let the user choose it: the folder
// chooser, and the check and store of the folder chosen.
#pragma once

#include <QString>
#include <functional>

class QObject;
class QWidget;
class Settings;

namespace settings {

inline constexpr const char* kCapturedImagePathKey = "PreferenceSettingsCapturedImagePath";

// Opens a chooser of folders only as a sheet on `parent`; `chosen` gets the folder picked on OK,
// and `cancelled` (when given) runs on Cancel. Both run while `context` lives.
void openCapturedImageFolderChooser(QWidget* parent, QObject* context,
                                    std::function<void(const QString&)> chosen,
                                    std::function<void()> cancelled = {});

// Stores `path`, as the chooser gave it, as the folder for captured images when it names a folder
// that exists, and synchronises `settings`. Where not, the alert "Error" / "The folder you chosen
// was deleted." opens as a sheet on `parent`, or its information goes to `alertHook` when one is
// given, and nothing is stored.
bool storeCapturedImageFolder(const QString& path, Settings& settings, QWidget* parent,
                              const std::function<void(const QString&)>& alertHook = {});

}  // namespace settings
