// The usage-data recorder: counts which functions were used and how phones were connected, and
// can write the usage-data file (JSON) in the application's support folder. Nothing sends the
// file anywhere, and nothing in the application writes it.
//
// Threads: main thread.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "mainchannel/MCServices.h"

inline const QString CRMFunctionTypePTL = QStringLiteral("PTL");
inline const QString CRMFunctionTypeMediaShare = QStringLiteral("MediaShare");
inline const QString CRMFunctionTypeDocumentShare = QStringLiteral("DocumentShare");
inline const QString CRMFunctionTypeKMS = QStringLiteral("KMS");
inline const QString CRMModeTypeUSB = QStringLiteral("USB");
inline const QString CRMModeTypeWIFI = QStringLiteral("WIFI");

class CRMLogController {
public:
    static CRMLogController& sharedInstance();

    void didUseFunctionWithType(const QString& type);
    void didConnectWithInfo(LoomWireConnectionType type, const QString& modelName);
    void didStartApp() { ++runCounter_; }
    void saveCRMLogFile();
    void saveAndReset() { saveCRMLogFile(); }
    QJsonObject buildCRMLog() const;

    static void countDataWithType(QVariantList& list, const QString& type);
    static void addNewDataWithType(QVariantList& list, const QString& type);

    const QVariantList& usages() const { return usages_; }
    const QVariantList& connections() const { return connections_; }
    quint64 runCounter() const { return runCounter_; }
    const QString& deviceModelName() const { return deviceModelName_; }

    // What buildCRMLog reads of the computer; tests replace them.
    QString productVersion;  // the application's version ("_" written as ".")
    QString macAddress;      // of the primary interface, "xx:xx:..." lower-case, or empty
    QString countryCode;     // of the current locale, or empty
    QString osVersion;
    QString supportFolder;  // the folder "TorvaneVyn" in which "usageData.plist" is written

    CRMLogController();

private:
    QVariantList usages_;
    QVariantList connections_;
    quint64 runCounter_ = 0;
    QString deviceModelName_;
};
