// What the channel does with each message the phone sends on its own
// connection, the file-list bookkeeping, and the opening of a shared page.
#include <QUrl>

#include "deviceevents/IDCCommunicator.h"
#include "deviceevents/IDCDeviceEventMessages.h"
#include "deviceevents/IDCSessionMessages.h"
#include "deviceevents/IDCSkinActionMessages.h"
#include "foundation/Localized.h"
#include "foundation/PercentDecoding.h"
#include "foundation/VynDeskLogger.h"

namespace {

template <class T>
T* as(const std::shared_ptr<IDCMessage>& message) {
    return dynamic_cast<T*>(message.get());
}

const QString kEntrySeparator = QStringLiteral("&%/&%");

}  // namespace

void IDCCommunicator::didReadMessage(const std::shared_ptr<IDCMessage>& message) {
    if (!message) {
        return;
    }
    const QString& sub = message->subCommand;
    if (sub == QLatin1String("FOLDER_TRANSFER")) {
        isDeviceSupportTransferFolder_ = true;
    } else if (sub == QLatin1String("FILE_SHARE_NOTICE")) {
        if (services_.window) {
            services_.window->didShowTipFileTranfer();
        }
    } else if (sub == QLatin1String("URL_SHARE")) {
        handleUrlLink(message->parameterText());
    }
    IDCCommunicatorDelegate* d = services_.delegate;
    if (!d) {
        return;
    }
    IDCMainControllerServices* main = services_.mainController;

    if (auto* m = as<IDCScreenShareEnabledMessage>(message)) {
        VYN_LOG("SCR_SHR_ENABLED result: %s wfdSourceStatus: %s", qPrintable(m->result),
                qPrintable(m->wfdSourceStatus));
        d->idcDidEnableScreenShareWithResultStatus(m->result, m->wfdSourceStatus);
    } else if (auto* m = as<IDCDeviceClipboardEventMessage>(message)) {
        d->idcDidReceiveClipboardText(m->text);
    } else if (as<IDCShowPermissionOverlay>(message)) {
        const QString p = message->parameterText();
        if (p == QLatin1String("SHOW_PERMI")) {
            if (main) {
                main->setIsPermission(true);
            }
        } else if (p == QLatin1String("HIDE_PERMI")) {
            if (main) {
                main->setIsPermission(false);
            }
            if (services_.window && services_.window->state() == 3) {
                services_.window->setSourceWorkingState(0);
            }
        }
    } else if (auto* m = as<IDCVynScreenStream>(message)) {
        if (m->getVynStatus() == 4 && d->answersShowVynBuffer()) {
            emit notificationPosted(QStringLiteral("Start_Vyn_Buffer"), {{"desktopMode", m->getVynStatus()}});
        }
    } else if (auto* m = as<IDCDefaultFileTransferCountMessage>(message)) {
        isDowloadWithdDragDrop_ = false;
        if (main) {
            main->setIsTransferor(true);
        }
        resetBookkeeping();
        d->idcDidReceivefileTransferCountMessage(m->fileCount);
        numberFiles_ = m->fileCount.toInt();
    } else if (as<IDCDragCountMessage>(message)) {
        VYN_LOG("IDCDragCountMessage should not be sent !!!");
    } else if (auto* m = as<IDCFileShareStartMessage>(message)) {
        d->idcDidReceiveFileListShareWithFileInfos({m->fileInfo});
    } else if (auto* m = as<IDCFileListShareMessage>(message)) {
        handleFileList(*m);
    } else if (auto* m = as<IDCMediaShareStartMessage>(message)) {
        d->idcDidReceiveMediaShare(m->fileInfo);
    } else if (as<IDCDeviceChangeResolutionMessage>(message)) {
        if (message->parameterText() != QLatin1String("null")) {
            if (services_.window) {
                services_.window->closeSkinWindow();
            }
            if (services_.popups) {
                services_.popups->showCloseWhenChangeResolutionPopUp();
            }
        }
    } else if (auto* m = as<IDCSrcStateChangeMessage>(message)) {
        if (d->answersDidChangePTLState()) {
            if (main && main->isPermission()) {
                emit notificationPosted(QStringLiteral("PTLChangeToSourceWorkingNotification"),
                                        {{"SOURCE_STATE", "8"}});
            } else {
                d->idcDidChangePTLState(m->state);
            }
        }
    } else if (as<IDCDragStartMessage>(message)) {
        handleDragStart(message);
    } else if (auto* m = as<IDCDeviceRotateChangedEventMessage>(message)) {
        d->idcDidReceiveDeviceRotateChangedEvent(*m);
    } else if (as<IDCFileShareStopMessage>(message)) {
        d->idcDidReceiveFileShareStopMessage();
    } else if (sub == QLatin1String("DEVICE_MESSAGECOUNT_EVENT") ||
               sub == QLatin1String("DEVICE_CALLCOUNT_EVENT")) {
        VYN_LOG("Process Missed Call and Unread Message Message from device");
        if (message->parameterText().toInt() != 0) {
            d->idcDidReceiveMissedCallAndMessageEvent(*message);
        }
    } else if (sub == QLatin1String("DEVICE_NOTIFICATION_IMG_EVENT")) {
        d->idcDeviceNotificationIMGEvent(*message);
    } else if (auto* m = as<IDCDeviceAutoDragDropMessage>(message)) {
        d->showImageIntoMessageBox(m->lock == QLatin1String("lock"));
    } else if (as<IDCPauseResume>(message)) {
        const QString p = message->parameterText();
        const QString& type = message->commandType;
        VYN_LOG("RCD %s",
                qPrintable(QStringLiteral("IDCPauseResume Class MAIN_CMD %1 CMD_TYPE %2 Parameter %3")
                               .arg(message->mainCommand, type, p)));
        if (p == QLatin1String("true") && type == QLatin1String("REQUEST")) {
            VYN_LOG("Received Pause request");
            d->idcDidReceivePauseRequest();
        } else if (p == QLatin1String("false") && type == QLatin1String("RESPONSE")) {
            VYN_LOG("Received Resume response");
            d->idcDidReceiveResumeResponse();
        } else if (p == QLatin1String("false") && type == QLatin1String("REQUEST")) {
            VYN_LOG("Received Resume REQUEST");
            d->idcDidReceiveResumeRequest();
        }
    }
}

void IDCCommunicator::handleDragStart(const std::shared_ptr<IDCMessage>& message) {
    IDCMainControllerServices* main = services_.mainController;
    if (main && (main->isTransferor() || main->transferingFileDownload() || main->transferingFile())) {
        VYN_LOG("File transfering already started..... isTransfer %d PC->VXH = %d VXH->PC = %d",
                main->isTransferor(), main->transferingFile(), main->transferingFileDownload());
        emit notificationPosted(QStringLiteral("ALREADY_FILE_TRANSFERRING_POPUP"), {});
        return;
    }
    dragStarted_ = true;
    const QString count = message->parameterText();
    VYN_LOG("Got DRAGGED file count: %s", qPrintable(count));
    if (count == QLatin1String("null")) {
        VYN_LOG("File number is null");
        return;
    }
    numberFiles_ = count.toInt();
    if (numberFiles_ > kIDCMaxDragItems) {
        if (services_.popups) {
            QString text = localized(
                QStringLiteral(
                    "PC_VYN_BODY_THE_MAXIMUM_NUMBER_OF_ITEMS_THAT_CAN_BE_TRANSFERRED_AT_THE_SAME_TIME_HAS_"
                    "BEEN_REACHED_A_MAXIMUM_OF_PS_ITEMS_CAN_BE_TRANSFERRED"),
                QStringLiteral(
                    "The maximum number of items that can be transferred at the same time has been "
                    "reached. A maximum of %d items can be transferred."));
            text.replace(QStringLiteral("%d"), QString::number(kIDCMaxDragItems));
            const QString title = localized(QStringLiteral("PC_VYN_BODY_COULDN’T_TRANSFER_ITEMS"),
                                            QStringLiteral("Couldn't transfer items"));
            services_.popups->runAlertLater(title, text);
        }
        return;
    }
    if (services_.delegate) {
        services_.delegate->idcStartDragFile(*static_cast<IDCDragStartMessage*>(message.get()));
    }
    isDowloadWithdDragDrop_ = true;
    if (main) {
        main->setFileListFound(false);
    }
    resetBookkeeping();
    emit notificationPosted(QStringLiteral("DRAGSTART"), {{"item_count", count}});
}

void IDCCommunicator::resetBookkeeping() {
    // A list abandoned half-way must not reach the next transfer: its entries would be delivered
    // with the new list's, and a folder transfer would pair old addresses with new names.
    listFullPath_.clear();
    allFileInfo_.clear();
    isReceiveAllFiles_ = false;
    isReadFirst_ = false;
    isDirectoryTransfer_ = false;
    tempCount_ = 0;
}

bool IDCCommunicator::splitListTakesPart(qsizetype entries) {
    if (listFullPath_.size() < kIDCMaxSplitListParts && tempCount_ + entries <= kIDCMaxSplitListEntries) {
        return true;
    }
    VYN_LOG("IDC file list past %d parts or %d entries; dropped until the next announcement",
            kIDCMaxSplitListParts, kIDCMaxSplitListEntries);
    resetBookkeeping();
    isReceiveAllFiles_ = true;
    return false;
}

void IDCCommunicator::postDropDestination() {
    const QString folder = defaultsValue(QStringLiteral("PreferenceSettingsCapturedImagePath")).toString();
    VYN_LOG("IDC file list from the phone's file browser: drop destination is the capture folder");
    emit notificationPosted(QStringLiteral("TLPTLDropDestinationDecided"),
                            {{"drop_destination", QUrl::fromLocalFile(folder)}});
}

void IDCCommunicator::deliverFileList(const QList<IDCFileInfo>& infos) {
    if (services_.delegate) {
        services_.delegate->idcDidReceiveFileListShareWithFileInfos(infos);
    }
    if (services_.mainController) {
        services_.mainController->setFileListFound(true);
    }
    if (!isDowloadWithdDragDrop_) {
        postDropDestination();
    }
}

void IDCCommunicator::handleFileList(const IDCFileListShareMessage& message) {
    if (services_.mainController) {
        services_.mainController->setFileListFound(false);
    }
    const QString param = message.parameterText();
    QList<IDCFileInfo> entries = message.fileInfoList;
    auto giveRelativeNames = [](QList<IDCFileInfo>& list, const QStringList& paths) {
        for (qsizetype i = 0; i < list.size() && i < paths.size(); ++i) {
            list[i].fileName = paths.at(i);
        }
    };
    if (numberFiles_ <= kIDCSingleListLimit) {
        if (param.startsWith(kIDCFolderMarker)) {
            giveRelativeNames(entries, getListOfFullPathFiles(param));
        }
        deliverFileList(entries);
        return;
    }
    // A list split over several messages: delivered once, when the announced count is reached
    // or passed; parts after that wait for the next announcement.
    if (isReceiveAllFiles_) {
        VYN_LOG("IDC file list part of %lld entries after the announced count; ignored",
                static_cast<long long>(entries.size()));
        return;
    }
    if (!splitListTakesPart(entries.size())) {
        return;
    }
    if (!isReadFirst_) {
        isDirectoryTransfer_ = param.startsWith(kIDCFolderMarker);
        isReadFirst_ = true;
    }
    tempCount_ += int(entries.size());
    listFullPath_ << param;
    allFileInfo_ += entries;
    if (tempCount_ < numberFiles_) {
        return;
    }
    if (isDirectoryTransfer_) {
        giveRelativeNames(allFileInfo_, getListOfFullPathFiles(getStringFromListFullPath(listFullPath_)));
        listFullPath_.clear();
    }
    isReceiveAllFiles_ = true;
    const QList<IDCFileInfo> all = allFileInfo_;
    allFileInfo_.clear();
    deliverFileList(all);
}

void IDCCommunicator::handleKMSFileListShare(const QString& info) {
    if (!dragStarted_) {
        VYN_LOG("Invaild fileList found");
        return;
    }
    if (services_.mainController) {
        services_.mainController->setFileListFound(false);
    }
    const QStringList pieces = info.split(kIDCListSeparator);
    if (!isReadFirst_) {
        deviceRootPath_ = info.startsWith(kIDCFolderMarker) ? getRootFilePath(info) : QString();
    }
    QList<IDCFileInfo> entries;
    for (const QString& piece : pieces) {
        if (piece.isEmpty()) {
            continue;
        }
        IDCFileInfo entry = IDCFileInfo::initWithParameterWithRootPath(piece, deviceRootPath_);
        if (!entry.fileName.isEmpty()) {
            entries << entry;
        }
    }
    if (numberFiles_ > kIDCSingleListLimit) {
        if (isReceiveAllFiles_) {
            VYN_LOG("Relayed file list part after the announced count; ignored");
            return;
        }
        if (!splitListTakesPart(entries.size())) {
            return;
        }
        if (!isReadFirst_) {
            isDirectoryTransfer_ = info.startsWith(kIDCFolderMarker);
            isReadFirst_ = true;
        }
        tempCount_ += int(entries.size());
        listFullPath_ << info;
        allFileInfo_ += entries;
        if (tempCount_ < numberFiles_) {
            return;
        }
        isReceiveAllFiles_ = true;
        entries = allFileInfo_;
        allFileInfo_.clear();
    }
    dragStarted_ = false;
    deliverFileList(entries);
}

QString IDCCommunicator::phoneFileServerPrefix() const {
    if (connectionInfo_->connectionType() == LoomWireConnectionTypeWifi) {
        return connectionInfo_->value("peerIpAddress").toString() + QStringLiteral(":6007/");
    }
    return QStringLiteral("127.0.0.1:6007/");
}

QString IDCCommunicator::getRootFilePath(const QString& text) const {
    if (text.isEmpty()) {
        return {};
    }
    const QString first = text.section(kEntrySeparator, 0, 0);
    const qsizetype at = first.indexOf(kIDCFolderMarker);
    return at >= 0 ? first.mid(at + kIDCFolderMarker.size()) : first;
}

QStringList IDCCommunicator::getListOfFullPathFiles(const QString& text) const {
    if (text.isEmpty()) {
        return {};
    }
    const QStringList entries = text.split(kEntrySeparator);
    static const QString rootMarker = kIDCFolderMarker + QLatin1Char('/');
    const qsizetype markerAt = text.indexOf(rootMarker);
    const QString root =
        markerAt >= 0 ? text.mid(markerAt + rootMarker.size()).section(kEntrySeparator, 0, 0) : QString();
    if (entries.size() < 2) {
        return {};
    }
    const QString prefix = phoneFileServerPrefix();
    QStringList paths;
    for (qsizetype i = 1; i < entries.size(); ++i) {
        const QString entry = removingPercentEncoding(entries.at(i)).value_or(QString());
        const qsizetype at = entry.indexOf(prefix);
        if (at < 0) {
            VYN_LOG("Got invalid path: (%lld characters)", static_cast<long long>(entry.size()));
            continue;
        }
        const QString rest = entry.mid(at + prefix.size());
        if (!root.isEmpty() && rest.contains(root)) {
            const QString path = rest.mid(rest.indexOf(root) + root.size());
            if (path.isEmpty()) {
                VYN_LOG("fPath nill");
                continue;
            }
            paths << path;
        } else {
            const qsizetype fn = rest.indexOf(QStringLiteral("&fn="));
            const qsizetype size = fn >= 0 ? rest.indexOf(QStringLiteral("&size="), fn) : -1;
            if (fn < 0 || size < 0) {
                VYN_LOG("FIlename nill");
                continue;
            }
            paths << rest.mid(fn + 4, size - fn - 4);
        }
    }
    return paths;
}

QString IDCCommunicator::getStringFromListFullPath(const QStringList& list) {
    return list.join(kEntrySeparator);
}

void IDCCommunicator::handleUrlLink(const QString& url) {
    QString host;
    for (const QString& component : url.split(QLatin1Char('/'))) {
        if (component.contains(QLatin1Char('.'))) {
            host = component;
            break;
        }
    }
    QString result = url;
    if (!host.isEmpty()) {
        QStringList labels;
        for (const QString& label : host.split(QLatin1Char('.'))) {
            if (label != QLatin1String("m") && label != QLatin1String("mobile")) {
                labels << label;
            }
        }
        const QString rebuilt = labels.join(QLatin1Char('.'));
        // A host made only of "m" and "mobile" labels is left as it was.
        if (!rebuilt.isEmpty()) {
            result.replace(url.indexOf(host), host.size(), rebuilt);
        }
    }
    if (result == QLatin1String("no url")) {
        VYN_LOG("no url, just open default browser!");
        if (services_.desktop) {
            services_.desktop->openUrlInDefaultBrowser(QStringLiteral("http://about:blank"));
        }
        return;
    }
    // The phone names the page; only web pages are opened, never files or other handlers.
    if (!result.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !result.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        VYN_LOG("Shared address not opened: only http and https pages are (scheme \"%s\")",
                qPrintable(result.section(QLatin1Char(':'), 0, 0).left(16)));
        return;
    }
    if (services_.desktop) {
        services_.desktop->openUrlInDefaultBrowser(result);
    }
}
