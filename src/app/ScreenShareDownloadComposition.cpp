#include "app/ScreenShareDownloadComposition.h"

#include "deviceevents/IDCShareMessages.h"
#include "mainchannel/MCServices.h"
#include "transfer/PTLFileSetDownloader.h"

namespace {

// The session holds a transfer of its own kind; the set download runs as its one child.
class ScreenShareDownload : public PTLFileSetTransfer {
public:
    explicit ScreenShareDownload(std::shared_ptr<PTLFileSetDownloader> set) : set_(std::move(set)) {}
    QString className() const override { return QStringLiteral("ScreenShareDownload"); }
    void stopFileTransfer() override {
        if (set_ && set_->state() != Stopped) {
            set_->stopFileTransfer();
        }
    }
    void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override {
        MTOperator::childOperatorDidStopWithError(child, error);
        if (child == set_.get() && (state() == SettingUp || state() == Started)) {
            stopWithError(error);
        }
    }

protected:
    void exeStart() override {
        didStart();
        startChildOperator(set_);
    }

private:
    std::shared_ptr<PTLFileSetDownloader> set_;
};

}  // namespace

PTLSharedFile sharedFileOf(const IDCFileInfo& info) {
    return PTLSharedFile{info.fileName, info.fileSize.value_or(0), info.httpUrl};
}

std::shared_ptr<PTLFileSetTransfer> makeScreenShareDownload(const QList<PTLSharedFile>& files,
                                                            const QString& destination,
                                                            bool supportSelectionPopup,
                                                            const std::shared_ptr<MCConnectionRecord>& record,
                                                            TLTransferServices* services) {
    if (!record) {
        return nullptr;
    }
    TLFileList records;
    for (const PTLSharedFile& f : files) {
        auto r = std::make_shared<PTLHttpFile>();
        r->setFileName(f.fileName);
        if (f.fileSize > 0) {
            r->setFileSize(f.fileSize);
        }
        r->setHttpUrl(f.httpUrl);
        records << r;
    }
    PTLDownloadConnection info;
    info.overUsb = record->connectionType() == LoomWireConnectionTypeUSB;
    // Over USB the phone names its own services on the loopback (as its main channel's addresses
    // are taken); the forward then carries the address's port to the phone.
    info.peerAddress = info.overUsb ? QStringLiteral("127.0.0.1")
                                    : record->value(QStringLiteral("peerIpAddress")).toString();
    // Held weakly: the download must not keep the record of an ended connection alive.
    std::weak_ptr<MCConnectionRecord> weak = record;
    info.forwardForPort = [weak](int port) {
        auto r = weak.lock();
        return r ? r->connectionInfoForPort(port) : ServiceInfo{};
    };
    info.forwardsWait = record->forwardsWaitForDaemon();
    auto set = MTOperator::create<PTLFileSetDownloader>(records, info, services);
    set->setDestinationDirectory(destination);
    set->setIsSupportSelectionPopup(supportSelectionPopup);
    set->setShouldNotFail(true);
    return MTOperator::create<ScreenShareDownload>(set);
}
