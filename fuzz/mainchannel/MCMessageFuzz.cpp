// Arbitrary bytes through the main channel's message intake: JSON text →
// registry → mapping → writing back and describing. Mapping failures are
// expected and caught, as the channel does; anything else is a finding.
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

#include "mainchannel/MCMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject()) {
        return 0;
    }
    const QVariantMap dictionary = doc.object().toVariantMap();
    try {
        auto message = MCMessage::messageWithDictionary(dictionary);
        (void)message->description();
        (void)message->jsonData();
        // A fresh instance written from its own rules must either work or raise a mapping error.
        auto rebuilt = MCMessage::classForDictionary(dictionary).create();
        rebuilt->setPropertiesWithDictionary(dictionary);
        (void)rebuilt->jsonData();
    } catch (const DictionaryCompanionException&) {
    }
    return 0;
}
