// Arbitrary bytes as a body the phone sent: the plain/encrypted decision and
// decryption with a fixed session key (before and after authentication), the
// header, every catalogue form (file entries and lists included), the text form
// built again, and the channel's dispatch with its file-list bookkeeping and
// list helpers.

#include <cstddef>
#include <cstdint>

#include "ScratchLogFolder.h"
#include "deviceevents/IDCCommunicator.h"
#include "mainchannel/CryptoppUtil.h"

namespace {

struct Record : MCConnectionRecord {
    LoomWireConnectionType type = LoomWireConnectionTypeWifi;
    LoomWireConnectionType connectionType() const override { return type; }
    QVariant value(const QString& f) const override {
        return f == QLatin1String("peerIpAddress") ? QVariant("192.168.0.2") : QVariant();
    }
    void setValue(const QString&, const QVariant&) override {}
    ServiceInfo connectionInfoForPort(int port) override { return {"127.0.0.1", port}; }
    ServiceInfo listeningInfoForPort(int port) override { return {"127.0.0.1", port}; }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int p, int) override { return {"127.0.0.1", p}; }
};

struct Fixture {
    CryptoppUtil crypto;
    bool auth = false;
    IDCCommunicatorDelegate delegate;  // every method's default: the dispatch runs to its end
    IDCMainControllerServices main;
    std::shared_ptr<Record> record = std::make_shared<Record>();
    std::shared_ptr<IDCCommunicator> channel;
    Fixture() {
        crypto.setSessionKeyForTesting(QByteArray(32, '\x11'));
        IDCServices services;
        services.delegate = &delegate;
        services.mainController = &main;
        channel = MTOperator::create<IDCCommunicator>(record, services, IDCCommunicatorConfig{}, &crypto);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture* f = new Fixture;
    if (size == 0) {
        return 0;
    }
    f->auth = data[0] & 1;
    f->record->type = (data[0] & 2) ? LoomWireConnectionTypeUSB : LoomWireConnectionTypeWifi;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const IDCCodecContext context{&f->crypto, [] { return f->auth; }};
    const IDCParseResult parsed = IDCMessage::idcMessageWithData(body, QStringLiteral("k"), context);
    if (parsed.message) {
        (void)parsed.message->logSummary();
        (void)parsed.message->data();
        f->channel->didReadMessage(parsed.message);
        const QString parameter = parsed.message->parameterText();
        (void)IDCFileInfo::initWithParameterWithRootPath(parameter, QStringLiteral("/root/"))
            .fileInfoAsString();
        (void)f->channel->getListOfFullPathFiles(parameter);
        (void)f->channel->getRootFilePath(parameter);
        f->channel->handleKMSFileListShare(parameter);
    }
    return 0;
}
