#include "settings/CapturedImageFolder.h"

#include <QFileInfo>
#include <QMessageBox>

namespace settings {

bool isChosenFolderThere(const QString& path, QWidget* parent,
                         const std::function<void(const QString&)>& alertHook) {
    if (!path.isEmpty() && QFileInfo(path).isDir()) {
        return true;
    }
    const QString information = QStringLiteral("The folder you chosen was deleted.");
    if (alertHook) {
        alertHook(information);
        return false;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Error"), QStringLiteral("Error"),
                                  QMessageBox::Ok, parent);
    alert->setInformativeText(information);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
    return false;
}

}  // namespace settings
