#include "widgets/DeviceAppLauncher.h"

#include "foundation/VynDeskLogger.h"
#include "widgets/WidgetsServices.h"

namespace {
// QVariant is not hashable; its text form is unique enough for locations and names.
QString keyOf(const QVariant& key) {
    return QString::fromLatin1(key.typeName()) + QLatin1Char(':') + key.toString();
}
}  // namespace

void DeviceAppLauncher::addLaunchedLocation(const QVariant& key) {
    ++counts_[keyOf(key)];
}

bool DeviceAppLauncher::checkLimitSendingCount(const QVariant& key) const {
    return counts_.value(keyOf(key), 0) > 5;
}

void DeviceAppLauncher::removeLaunchedLocation(const QVariant& key) {
    counts_.remove(keyOf(key));
}

void DeviceAppLauncher::someMethodDidEnd(int returnCode, const QUrl& productPage) {
    if (returnCode != kFirstButtonReturn) {
        return;
    }
    const QString scheme = productPage.scheme();
    if (!productPage.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        VYN_LOG("Failed to open url: %s", qPrintable(productPage.toString()));
        return;
    }
    WidgetsServices::instance().openUrl(productPage);
}
