#include "widgets/WidgetsServices.h"

#include <QDesktopServices>

namespace {
WidgetsServices gDefault;
WidgetsServices* gInstalled = nullptr;
}  // namespace

WidgetsServices& WidgetsServices::instance() {
    return gInstalled ? *gInstalled : gDefault;
}

void WidgetsServices::setInstance(WidgetsServices* services) {
    gInstalled = services;
}

void WidgetsServices::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}
