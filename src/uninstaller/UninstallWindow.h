// The uninstaller's window: what will happen, a check box for the user's own folders (settings,
// logs, favourites; off until the user ticks it), Uninstall and Cancel. The steps run on a worker
// thread; the window shows their outcome and asks again while a phone is attached.
#pragma once

#include <QCheckBox>
#include <QFutureWatcher>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "uninstaller/LoomWireUninstall.h"

namespace uninstall {

class UninstallWindow : public QWidget {
    Q_OBJECT
public:
    explicit UninstallWindow(UninstallEnvironment env, QWidget* parent = nullptr);

    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QCheckBox* userFoldersCheck() const { return userFolders_; }
    QLabel* statusText() const { return statusText_; }

signals:
    // The steps ended with this report (after any question was answered).
    void finished(const uninstall::UninstallReport& report);

private:
    void clickConfirmButton();
    void handleResult();

    UninstallEnvironment env_;
    QLabel* text_;
    QLabel* statusText_;
    QCheckBox* userFolders_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    QFutureWatcher<UninstallReport> watcher_;
    bool uninstallState_ = false;
};

// The product's texts, looked up in the string table with their English fallback.
QString uninstallText(const char* key, const char* fallback);

}  // namespace uninstall
