// The main channel's handlers of what the phone sends, after the frame and JSON layers: any JSON
// object becomes its message class and goes to the dispatch, the pairing steps, the terminal
// information, the list-app, hotspot, clipboard, call and media handlers. Services take every
// call with their defaults; the channel has no socket, so its answers are dropped.
//
// The app list and its icons are fetched from addresses the message names: the channel fetches
// through the fuzz fetcher (MCFuzzSupport.h), which opens nothing.
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>

#include "MCFuzzSupport.h"
#include "mainchannel/MCMessage.h"

struct MCCommunicatorFuzzAccess {
    static void receive(MCCommunicator& channel, const std::shared_ptr<MCMessage>& message) {
        channel.didReadMessage(message);
    }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureFuzzApp();
    static FuzzServices services;
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!doc.isObject()) {
        return 0;
    }
    std::shared_ptr<MCMessage> message;
    try {
        message = MCMessage::messageWithDictionary(doc.object().toVariantMap());
    } catch (const DictionaryCompanionException&) {
        return 0;  // the channel drops a message it cannot map
    }
    MCCommunicator channel(std::make_shared<FuzzRecord>(), services.services(), {}, &fuzzCrypto());
    MCCommunicatorFuzzAccess::receive(channel, message);
    // The same message once more on a channel that has finished pairing: before that, the channel
    // drops everything but the pairing steps, so only this call reaches the other handlers.
    channel.setIsAuthenticationComplete(true);
    MCCommunicatorFuzzAccess::receive(channel, message);
    QCoreApplication::processEvents();
    return 0;
}
