// Arbitrary bytes as one data-common text the phone completed in its request or response stream:
// the JSON object, the registry's choice of class by "MSG" and "TYPE", the class's rules for its
// parameters, and then everything the channel reads from a message it took: the typed values of
// the classes it acts on, the log text, and the way back to a dictionary and to JSON.
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>

#include "kms/KMSDataCommonMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!document.isObject()) {
        return 0;
    }
    std::shared_ptr<KMSDataCommonMessage> message;
    try {
        message = KMSDataCommonMessage::messageWithDictionary(document.object().toVariantMap());
    } catch (const DictionaryCompanionException&) {
        return 0;  // the channel drops a text that does not map
    }
    if (!message) {
        return 0;
    }
    (void)message->description();
    if (auto features = std::dynamic_pointer_cast<KMSFeatureListResponseMessage>(message)) {
        (void)features->features();
    } else if (auto display = std::dynamic_pointer_cast<KMSDisplayChangedNotificationMessage>(message)) {
        (void)display->width();
        (void)display->height();
    } else if (auto cursor = std::dynamic_pointer_cast<KMSMouseChangedNotificationMessage>(message)) {
        (void)cursor->value(QStringLiteral("mouseId"));
    }
    try {
        (void)message->jsonData();
    } catch (const DictionaryCompanionException&) {
        // A received object is kept as it came; a built one may lack a required value.
    }
    return 0;
}
