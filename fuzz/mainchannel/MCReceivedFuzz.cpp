// The main channel's handlers of what the phone sends, after the frame and JSON layers: any JSON
// object becomes its message class and goes to the dispatch, the pairing steps, the terminal
// information, the list-app, hotspot, clipboard, call and media handlers. Services take every
// call with their defaults; the channel has no socket, so its answers are dropped.
//
// The app list and its icons are fetched from addresses the message names: the channel fetches
// through a network that answers every request at once with an error, so that no input makes
// the target connect anywhere.
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <cstddef>
#include <cstdint>

#include "MCFuzzSupport.h"
#include "mainchannel/MCMessage.h"

struct MCCommunicatorFuzzAccess {
    static void receive(MCCommunicator& channel, const std::shared_ptr<MCMessage>& message) {
        channel.didReadMessage(message);
    }
    static void useNetwork(MCCommunicator& channel, QNetworkAccessManager* network) {
        channel.network_ = network;
    }
};

namespace {

// A reply that fails as a host that cannot be found would, without a lookup or a socket.
class OfflineReply : public QNetworkReply {
public:
    OfflineReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent) {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        QNetworkReply::open(QIODevice::ReadOnly);
        setError(QNetworkReply::HostNotFoundError, QStringLiteral("offline"));
        setFinished(true);
        QTimer::singleShot(0, this, [this] {
            emit errorOccurred(error());
            emit finished();
        });
    }
    void abort() override {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

class OfflineNetwork : public QNetworkAccessManager {
protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* /*outgoingData*/) override {
        return new OfflineReply(operation, request, this);
    }
};

}  // namespace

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
    static OfflineNetwork* network = new OfflineNetwork;
    MCCommunicator channel(std::make_shared<FuzzRecord>(), services.services(), {}, &fuzzCrypto());
    MCCommunicatorFuzzAccess::useNetwork(channel, network);
    MCCommunicatorFuzzAccess::receive(channel, message);
    // The same message once more on a channel that has finished pairing: before that, the channel
    // drops everything but the pairing steps, so only this call reaches the other handlers.
    channel.setIsAuthenticationComplete(true);
    MCCommunicatorFuzzAccess::receive(channel, message);
    QCoreApplication::processEvents();
    return 0;
}
