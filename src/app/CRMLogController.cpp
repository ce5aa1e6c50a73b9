#include "app/CRMLogController.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QLocale>
#include <QSaveFile>

#include "app/MTSystemInfo.h"
#include "foundation/VynDeskLogger.h"
#include "foundation/VynUtility.h"

CRMLogController& CRMLogController::sharedInstance() {
    static CRMLogController instance;
    return instance;
}

CRMLogController::CRMLogController()
    : productVersion(VynUtility::getVynVersion()),
      macAddress(MTSystemInfo::macAddressWithInterfaceNameWithDelimiter(MTSystemInfo::primaryInterfaceName(),
                                                                        QStringLiteral(":"))
                     .toLower()),
      countryCode(QLocale::territoryToCode(QLocale().territory())),
      osVersion(MTSystemInfo::systemVersion()),
      supportFolder(VynUtility::applicationSupportFolder().isEmpty()
                        ? QString()
                        : VynUtility::applicationSupportFolder() + QStringLiteral("/TorvaneVyn")) {}

void CRMLogController::didUseFunctionWithType(const QString& type) {
    countDataWithType(usages_, type);
}

void CRMLogController::didConnectWithInfo(LoomWireConnectionType type, const QString& modelName) {
    if (!modelName.isEmpty()) {
        deviceModelName_ = modelName;
    }
    if (type == LoomWireConnectionTypeUSB) {
        countDataWithType(connections_, CRMModeTypeUSB);
    } else if (type == LoomWireConnectionTypeWifi) {
        countDataWithType(connections_, CRMModeTypeWIFI);
    }
}

void CRMLogController::countDataWithType(QVariantList& list, const QString& type) {
    for (QVariant& entry : list) {
        QVariantMap counter = entry.toMap();
        if (counter.value(QStringLiteral("va")).toString() == type) {
            counter.insert(QStringLiteral("ct"), counter.value(QStringLiteral("ct")).toLongLong() + 1);
            entry = counter;
            return;
        }
    }
    addNewDataWithType(list, type);
}

void CRMLogController::addNewDataWithType(QVariantList& list, const QString& type) {
    list.append(QVariantMap{{QStringLiteral("va"), type}, {QStringLiteral("ct"), 1}});
}

QJsonObject CRMLogController::buildCRMLog() const {
    QJsonObject root;
    const QString pv = QString(productVersion).replace(QLatin1Char('_'), QLatin1Char('.'));
    // Values go in table order; a missing one ends the list there, and "rs" is always added.
    [&] {
        root.insert(QStringLiteral("pn"), QStringLiteral("TorvaneVyn"));
        root.insert(QStringLiteral("pv"), pv);
        if (macAddress.isEmpty()) {
            return;
        }
        const QByteArray digest = QCryptographicHash::hash(macAddress.toUtf8(), QCryptographicHash::Sha1);
        root.insert(QStringLiteral("uq"), QString::fromLatin1(digest.toBase64()));
        if (countryCode.isEmpty()) {
            return;
        }
        root.insert(QStringLiteral("co"), countryCode);
        root.insert(QStringLiteral("uk"), QJsonObject{{QStringLiteral("device"), QStringLiteral("Mac")},
                                                      {QStringLiteral("os"), osVersion}});
        root.insert(QStringLiteral("dt"),
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }();
    QJsonObject rs;
    if (runCounter_ > 0) {
        rs.insert(
            QStringLiteral("TorvaneVyn-MAC"),
            QJsonObject{{QStringLiteral("Run"),
                         QJsonObject{{QStringLiteral("TorvaneVynRunCount"),
                                      QJsonObject{{QStringLiteral("ct"), static_cast<qint64>(runCounter_)},
                                                  {QStringLiteral("va"), pv}}}}}});
    }
    root.insert(QStringLiteral("rs"), rs);
    VYN_LOG("%s", QJsonDocument(root).toJson(QJsonDocument::Compact).constData());
    return root;
}

void CRMLogController::saveCRMLogFile() {
    if (supportFolder.isEmpty()) {
        return;
    }
    QDir().mkpath(supportFolder);
    const QString path = supportFolder + QStringLiteral("/usageData.plist");
    QFile::remove(path);
    const QJsonObject root = buildCRMLog();
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(root).toJson()) < 0 || !f.commit()) {
        VYN_LOG("Fail to write CRMLog : %s", QJsonDocument(root).toJson(QJsonDocument::Compact).constData());
    }
}
