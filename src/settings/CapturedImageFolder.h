// The check both settings windows make of the folder chosen for captured images.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace settings {

// Whether `path`, as the folder chooser gave it, names a folder that exists. Where not, the alert
// "Error" / "The folder you chosen was deleted." opens as a sheet on `parent`, or its information
// goes to `alertHook` when one is given.
bool isChosenFolderThere(const QString& path, QWidget* parent,
                         const std::function<void(const QString&)>& alertHook = {});

}  // namespace settings
