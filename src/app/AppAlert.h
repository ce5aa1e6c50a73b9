// The application's modal alerts. With TV_ALERT_LOG=1 an alert is written to the log and
// answered at once instead of waiting for a click (tests and headless demos).
#pragma once

#include <QString>

namespace AppAlert {

void show(const QString& messageText, const QString& informativeText, const QString& buttonTitle = QStringLiteral("OK"));
bool logsInsteadOfShowing();

}  // namespace AppAlert
