#include "settings/CapturedImageFolder.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "foundation/Settings.h"

namespace settings {

void openCapturedImageFolderChooser(QWidget* parent, QObject* context,
                                    std::function<void(const QString&)> chosen,
                                    std::function<void()> cancelled) {
    auto* chooser = new QFileDialog(parent);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setWindowModality(Qt::WindowModal);
    QObject::connect(chooser, &QFileDialog::accepted, context,
                     [chooser, chosen = std::move(chosen)] { chosen(chooser->selectedFiles().value(0)); });
    if (cancelled) {
        QObject::connect(chooser, &QFileDialog::rejected, context, std::move(cancelled));
    }
    chooser->open();
}

bool storeCapturedImageFolder(const QString& path, Settings& settings, QWidget* parent,
                              const std::function<void(const QString&)>& alertHook) {
    const QFileInfo info(path);
    if (!path.isEmpty() && info.isDir()) {
        settings.setValue(QLatin1String(kCapturedImagePathKey), info.absoluteFilePath());
        settings.synchronize();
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
