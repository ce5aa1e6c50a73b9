// The application's alerts. An alert opens and the call returns at once: it never runs a nested
// event loop, because the callers are operator callbacks and channel handlers whose objects an
// unplug, the phone's stop or a quit may free while the alert is up. With TV_ALERT_LOG=1 an alert
// is written to the log instead (tests and headless demos).
//
// Threads: main thread only.
#pragma once

#include <QString>
#include <functional>

namespace AppAlert {

void show(const QString& messageText, const QString& informativeText,
          const QString& buttonTitle = QStringLiteral("OK"));
bool logsInsteadOfShowing();

// How many alerts are on screen, and a call for when the last of them closes (none: at once).
// A launch that ends with an alert up waits for it before the program ends.
int openCount();
void whenAllClosed(std::function<void()> done);

// Replaces how alerts are shown (tests record them); an empty function restores the default.
using Presenter = std::function<void(const QString& messageText, const QString& informativeText)>;
void setPresenter(Presenter presenter);

}  // namespace AppAlert
