// The application's modal alerts. With TV_ALERT_LOG=1 an alert is written to the log and
// answered at once instead of waiting for a click (tests and headless demos).
#pragma once

#include <QString>
#include <functional>

namespace AppAlert {

void show(const QString& messageText, const QString& informativeText,
          const QString& buttonTitle = QStringLiteral("OK"));
bool logsInsteadOfShowing();

// Replaces how alerts are shown (tests record them); an empty function restores the default.
using Presenter = std::function<void(const QString& messageText, const QString& informativeText)>;
void setPresenter(Presenter presenter);

}  // namespace AppAlert
