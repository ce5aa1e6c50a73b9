// What the phone sends, after the frame and JSON layers: the dispatch from a message's class to its
// handler, and the handlers that do not belong to pairing, the app list or the clipboard (terminal
// information, display and hotspot changes, notifications, calls, music, media share).
#include "mainchannel/MCCommunicator.h"

#include <functional>
#include <vector>

#include "foundation/VynDeskLogger.h"
#include "mainchannel/MCAuthenticationMessages.h"
#include "mainchannel/MCConnectionMessages.h"
#include "mainchannel/MCPhoneEventMessages.h"

namespace {

using Handler = std::function<void(MCCommunicator&, const std::shared_ptr<MCMessage>&)>;

// A table row: the handler of class T, which receives the message as a T. The table is looked up
// by the message's own class name, so the cast cannot pick a wrong class.
template <class T>
std::pair<QString, Handler> handlerOf(
    std::function<void(MCCommunicator&, const std::shared_ptr<T>&)> handle) {
    return {T::staticClassName(),
            [handle = std::move(handle)](MCCommunicator& self, const std::shared_ptr<MCMessage>& message) {
                handle(self, std::static_pointer_cast<T>(message));
            }};
}

}  // namespace

const QHash<QString, MCCommunicator::ReceivedHandler>& MCCommunicator::receivedMessageHandlers() {
    static const QHash<QString, ReceivedHandler> table = [] {
        using Self = MCCommunicator;
        const std::vector<std::pair<QString, Handler>> handlers = {
            // Pairing.
            handlerOf<MCAuthenticationResponseMessageFirstSEQ>(&Self::processAuthenticationMessage_SEQ01),
            handlerOf<MCAuthenticationResponseMessageSecondSEQ>(&Self::processAuthenticationMessage_SEQ02),
            handlerOf<MCThirdAuthenResponse>(&Self::processAuthenticationMessage_SEQ03),
            // Connection state and modes.
            handlerOf<MCTerminalInfoResponseMessage>(&Self::applyTerminalInfo),
            handlerOf<MCCheckConnectResponseMessage>(
                [](Self& self, const std::shared_ptr<MCCheckConnectResponseMessage>&) {
                    self.recvMsgCnt_ = 0;
                }),
            handlerOf<MCFinishAppByDeviceNotiMessage>(
                [](Self& self, const std::shared_ptr<MCFinishAppByDeviceNotiMessage>&) {
                    if (self.services_.mainController) {
                        self.services_.mainController->gracefullyStopWithTimeout(1.0);
                    }
                }),
            handlerOf<MCChangePTLStateResponseMessage>(
                [](Self& self, const std::shared_ptr<MCChangePTLStateResponseMessage>& m) {
                    if (m->result().toLongLong() != 0 && self.services_.delegate) {
                        self.services_.delegate->mainChannelDidEnablePTL(&self);
                    }
                }),
            handlerOf<MCChangeKMSStateResponseMessage>(
                [](Self& self, const std::shared_ptr<MCChangeKMSStateResponseMessage>& m) {
                    if (m->result().toLongLong() != 0 && self.services_.delegate) {
                        self.services_.delegate->mainChannelDidEnableKMS(&self);
                    }
                }),
            handlerOf<MCDisplayChangedNotificationMessage>(&Self::processDisplayChanged),
            handlerOf<MCShowBatteryRespone>([](Self& self, const std::shared_ptr<MCShowBatteryRespone>& m) {
                self.batteryPercent_ = int(m->level());
            }),
            // Hotspot.
            handlerOf<MCEnableMobileHotspotResponse>(
                [](Self& self, const std::shared_ptr<MCEnableMobileHotspotResponse>& m) {
                    if (m->result().typeId() == QMetaType::Bool && m->result().toBool() &&
                        self.services_.connectivity) {
                        self.services_.connectivity->parseInstanceHotspotInfo(m->ssid(), m->password(),
                                                                              m->macAddress());
                    }
                }),
            handlerOf<MCInstanceHotspotStatus>(&Self::processHotspotStatus),
            // Apps, notifications, clipboard, drag and drop.
            handlerOf<MCListAppNotificationMessage>(&Self::processListApp),
            handlerOf<MCListNotificationMessage>(&Self::processListNotification),
            handlerOf<MCNotificationChangedMessage>(
                [](Self& self, const std::shared_ptr<MCNotificationChangedMessage>& m) {
                    if (self.services_.delegate) {
                        self.services_.delegate->addNotificationWithMessage(
                            {{QStringLiteral("DETAIL_MESSAGE"), m->notiInfo()}});
                    }
                }),
            handlerOf<MCMessageClipboardData>(&Self::processClipboardMessage),
            handlerOf<MCFileTranferIDNotification>([](Self& self,
                                                      const std::shared_ptr<MCFileTranferIDNotification>& m) {
                emit self.notificationPosted(QStringLiteral("GetKMSDragDropIDFromMain"),
                                             {{QStringLiteral("DragDropID"), m->getFileTransferNotiID()}});
            }),
            // Calls.
            handlerOf<MCCallStateMessage>(&Self::processCallState),
            handlerOf<MCCallForwardMessage>([](Self& self, const std::shared_ptr<MCCallForwardMessage>& m) {
                if (self.services_.phoneEvents) {
                    self.services_.phoneEvents->processCallForwardMessage(*m);
                }
            }),
            // Media and music.
            handlerOf<MCVideoInfoMessage>(&Self::processVideoInfo),
            handlerOf<MCVideoDashboardShareMessage>(&Self::playDashboardVideoShare),
            handlerOf<MCRemoveVideoNotiMessage>(
                [](Self& self, const std::shared_ptr<MCRemoveVideoNotiMessage>&) {
                    if (self.services_.delegate) {
                        self.services_.delegate->addNotificationWithMessage(
                            {{QStringLiteral("DETAIL_MESSAGE"),
                              QStringLiteral("99") + MCFieldSeparator +
                                  QStringLiteral("android.loomwire.noti.VIDEO")}});
                    }
                }),
            handlerOf<MCMusicMsgFromSrc>([](Self& self, const std::shared_ptr<MCMusicMsgFromSrc>& m) {
                if (self.services_.delegate) {
                    self.services_.delegate->playMusicWithMusicDataAndMusicState(m->musicParamInfo(),
                                                                                 m->musicSubMsg());
                }
            }),
        };
        // Only classes the registry can produce get a row: a received message is always one of them.
        QHash<QString, ReceivedHandler> byClass;
        for (const MCMessage::ClassEntry& entry : MCMessage::registeredClasses()) {
            for (const auto& [className, handler] : handlers) {
                if (className == entry.className) {
                    byClass.insert(className, handler);
                }
            }
        }
        Q_ASSERT_X(byClass.size() == qsizetype(handlers.size()), "MCCommunicator",
                   "a received-message handler names a class the registry does not hold");
        return byClass;
    }();
    return table;
}

void MCCommunicator::didReadMessage(const std::shared_ptr<MCMessage>& message) {
    if (!MCFrameCodec::isHandledInPairingState(message->type(), message->messageName(),
                                               isAuthenticationComplete_)) {
        VYN_LOG("MainChannel READ before pairing dropped: %s %s", qPrintable(message->type()),
                qPrintable(message->messageName()));
        return;
    }
    if (services_.session) {
        services_.session->setShouldConnectAgain(false);
    }
    if (!dynamic_cast<MCMessageClipboardData*>(message.get())) {
        VYN_LOG("RCD %s", qPrintable(QStringLiteral("MainChannel READ: %1").arg(message->description())));
    }
    // A phone already paired with another computer says so in its terminal information (request or
    // answer): this session steps back instead of taking the phone over.
    if (message->messageName() == QLatin1String("TerminalInfo")) {
        const QVariant param = message->originalDictionary().value("PARAM");
        const QVariant other = param.toMap().value("ConnectedOtherDevice");
        if (param.typeId() == QMetaType::QVariantMap && other.isValid() &&
            other.typeId() != QMetaType::QString && other.toDouble() == 1.0) {
            VYN_LOG("Device already connected to other PC?Tablet");
            VYN_LOG("=================== IGNORE ================");
            if (services_.mainController) {
                services_.mainController->gracefullyStopWithTimeout(1.0);
            }
            return;
        }
    }
    const QHash<QString, ReceivedHandler>& handlers = receivedMessageHandlers();
    if (const auto handler = handlers.constFind(message->className()); handler != handlers.cend()) {
        (*handler)(*this, message);
    }
}

void MCCommunicator::processListNotification(const std::shared_ptr<MCListNotificationMessage>& message) {
    QVariantMap info{{QStringLiteral("DETAIL_MESSAGE"), message->notiInfo()}};
    if (message->hasValue("notiInitial")) {
        info.insert(QStringLiteral("NOTI_INITIAL"), message->value("notiInitial"));
    }
    if (message->hasValue("oneSelf")) {
        info.insert(QStringLiteral("ONE_SELF"), message->value("oneSelf"));
    }
    if (services_.delegate) {
        services_.delegate->addNotificationWithMessage(info);
    }
}

void MCCommunicator::processCallState(const std::shared_ptr<MCCallStateMessage>& message) {
    const QString callState = message->callState();
    if (services_.delegate && (callState == QLatin1String("Ringing") || callState == QLatin1String("Idle"))) {
        services_.delegate->updateLoomWireStateWithCallState(callState);
    }
    if (services_.phoneEvents) {
        services_.phoneEvents->processCallStateMessage(*message);
    }
}

void MCCommunicator::processVideoInfo(const std::shared_ptr<MCVideoInfoMessage>& message) {
    const QVariant isVideo = connectionInfo_->value("isVideo");
    const QVariant continuePlay = defaultsValue("CONTINUE_PLAY");
    if ((!isVideo.isValid() || isVideo.toInt() == 1) && (!continuePlay.isValid() || continuePlay.toBool()) &&
        services_.delegate) {
        services_.delegate->addNotificationWithMessage(
            {{QStringLiteral("DETAIL_MESSAGE"), message->originalDictionary().value("PARAM")}});
    }
}

int MCCommunicator::compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.split('.');
    const QStringList right = b.split('.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qlonglong x = i < left.size() ? left[i].trimmed().toLongLong() : 0;
        const qlonglong y = i < right.size() ? right[i].trimmed().toLongLong() : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

bool MCCommunicator::isNewDnDSupported(const QString& apkVersion) {
    static const QString reference = QStringLiteral("1.2.00.2");
    VYN_LOG("[DnD] Version from Device: %s, supported new DnD: %s", qPrintable(apkVersion),
            qPrintable(reference));
    const QStringList version = apkVersion.split('.');
    const QStringList supported = reference.split('.');
    if (version.size() != supported.size()) {
        VYN_LOG(
            "[DnD] Version format mismatch. Version count %lu supported version count %lu. This version will "
            "NOT "
            "support new D&D Logic",
            static_cast<unsigned long>(version.size()), static_cast<unsigned long>(supported.size()));
        return false;
    }
    for (qsizetype i = 0; i < version.size(); ++i) {
        const int device = version[i].toInt();
        const int wanted = supported[i].toInt();
        if (device > wanted) {
            VYN_LOG("[DnD] This version will support new D&D Logic. larger value at index %d", int(i));
            return true;
        }
        if (device < wanted) {
            VYN_LOG(
                "[DnD] Version mismatch. Comparing index %d : Device Apk %d supported %d. This version will "
                "NOT "
                "support new D&D Logic",
                int(i), device, wanted);
            return false;
        }
    }
    VYN_LOG("[DnD] This version will support new D&D Logic");
    return true;
}

void MCCommunicator::applyTerminalInfo(const std::shared_ptr<MCTerminalInfoResponseMessage>& info) {
    MCConnectionRecord& record = *connectionInfo_;
    // What the phone says about itself goes into the connection record.
    for (const char* field :
         {"modelName", "userFriendlyDisplayName", "hasHardwareMenuKey", "isSupportTraybar", "hasHardwareKeys",
          "simState", "isSupportSymmetric", "serialNumber", "callForwardVersion"}) {
        if (info->hasValue(field)) {
            record.setValue(field, info->value(field));
        }
    }
    record.setValue("peerMacAddress", info->wifiMacAddress());
    const QVariantMap resolution = info->deviceResolution();
    record.setValue("widthRes", resolution.value("Width").toInt());
    record.setValue("heightRes", resolution.value("Height").toInt());
    record.setValue("platformVersion", info->platformVersion());
    // Moving the audio path between phone and desktop needs platform 7.0 or later; versions compare as
    // numbers, "10" above "7.0".
    isSupportAudioPathChange_ = compareVersions(info->platformVersion(), QStringLiteral("7.0")) >= 0;
    if (!isSupportAudioPathChange_) {
        setDefaultsValue("AUDIO_PATH_CHANGE_TO_DEVICE", false);
    }
    // The call-forward version, whether the phone plays video, its browser and its screen-sharing
    // kinds (Wi-Fi display, else its own sharing).
    if (services_.phoneEvents) {
        services_.phoneEvents->setCallVersion(record.value("callForwardVersion").toString());
    }
    if (info->hasValue("isVideo")) {
        record.setValue("isVideo", info->value("isVideo"));
        const QVariant previous = defaultsValue("CONTINUE_PLAY");
        setDefaultsValue("CONTINUE_PLAY",
                         info->integerValue("isVideo") == 1 && (!previous.isValid() || previous.toBool()));
    }
    if (info->hasValue("qbrowser")) {
        record.setValue("qbrowser", info->value("qbrowser"));
    }
    record.setValue("srcWfdSupport", info->srcWfdSupport());
    record.setValue("SrcSwmSupport", info->srcSwmSupport());
    record.setValue("ptlType", info->srcWfdSupport() == 1 ? 1 : (info->srcSwmSupport() == 1 ? 2 : 0));
    record.setValue("sourceEncryptVersion", info->value("sourceEncryptVersion"));
    // A tablet's orientation texts read the other way round (see processDisplayChanged).
    if (info->deviceType() == 1) {
        VYN_LOG("DeviceType is Tablet!!");
        record.setValue("isTabletMode", true);
    }
    if (services_.delegate) {
        services_.delegate->setIsTabletMode(int(info->deviceType()));
    }
    // A switch to USB, if one was under way, is over; the window takes input again, and the app
    // list is asked for shortly after.
    if (services_.mainController) {
        services_.mainController->setIsSwitchToUSB(false);
    }
    if (services_.mainWindow) {
        services_.mainWindow->setHasDeviceNode(false);
    }
    listAppCall_.schedule(config_.listAppDelayMs / 1000.0, [this] { postRequestListAppMessage(); });
    if (services_.mainWindow) {
        services_.mainWindow->setWindowIgnoresMouseEvents(false);
    }
    // Remember the phone for the next start: its USB location, or its serial number over Wi-Fi.
    setDefaultsValue("ScanForOtherDevices", false);
    if (record.connectionType() == LoomWireConnectionTypeUSB) {
        setDefaultsValue("CurrentDeviceLocationID", record.usbLocationId());
    } else {
        removeDefaultsValue("CurrentDeviceLocationID");
        setDefaultsValue("CurrentDeviceSerialNumber", record.value("serialNumber"));
    }
    removeDefaultsValue("SCANNING_OTHER_DEVICES");
    removeDefaultsValue("DEVICE_WILL_BE_IGNORE");
    // The screen starts upright; its ratio sizes the window.
    record.setValue("verticalTablet", QStringLiteral("1"));
    record.setValue("orientationType", QStringLiteral("V"));
    const int height = record.value("heightRes").toInt();
    record.setValue("screenRatio",
                    height != 0 ? float(record.value("widthRes").toInt()) / float(height) : 0.0f);
    // The phone app's version decides drag and drop, the update hint and the selection pop-up.
    const QVariantMap param = info->originalDictionary().value("PARAM").toMap();
    const QString apk = param.value("ApkVersion").toString();
    if (services_.session) {
        services_.session->checkApkVersion(apk);
    }
    setDefaultsValue("DnDSupport", isNewDnDSupported(apk));
    setDefaultsValue("apkVersion", apk);
    const QString platformVersion = param.value("PlatformVersion").toString();
    if (services_.mainWindow) {
        services_.mainWindow->setDevicePlatformVersion(platformVersion);
    }
    VYN_LOG("platformVersion = %s", qPrintable(platformVersion));
    if (services_.mainWindow) {
        services_.mainWindow->checkPlatformVersion(platformVersion);
    }
    if (!apk.isEmpty() && compareVersions(apk, QStringLiteral("3.2.0.8")) >= 0) {
        emit notificationPosted(QStringLiteral("SetSelectionPopup"), {});
    }
    // The session is connected: tell the delegate, and start the heartbeat a little later.
    if (services_.delegate) {
        services_.delegate->connectingToDeviceVia(*info, record.connectionType());
    }
    didStartCall_.schedule(config_.didStartDelayMs / 1000.0, [this] { didStart(); });
    // Automatic reconnection keeps the phone's name and address only when the user asked for it.
    if (defaultsValue("RegisterAutoConnectDevice").toBool()) {
        setDefaultsValue("DeviceName", record.value("modelName"));
        setDefaultsValue("DeviceMacAddress", record.value("peerMacAddress"));
    } else {
        removeDefaultsValue("DeviceName");
        removeDefaultsValue("DeviceMacAddress");
    }
    if (services_.mainController) {
        services_.mainController->setStartAtLogin(defaultsValue("StartAtLogIn").toBool());
    }
    // Over USB the other channels' forwards are set up now, before anyone needs them, on the
    // forwards' workers (each open may wait for the daemon); a channel that finds its forward
    // missing asks for it again itself.
    if (record.connectionType() == LoomWireConnectionTypeUSB) {
        const bool callForward = record.value("callForwardVersion").toString() == QLatin1String("40");
        ForwardWaiter::inBackground([record = connectionInfo_, callForward] {
            record->listeningInfoForPort(38001);
            record->connectionInfoForPort(7246);
            record->connectionInfoForPort(7236);
            record->connectionInfoForPort(6007);
            record->bidirectionalUdpListeningInfoForPort(19000, 18000);
            record->bidirectionalUdpListeningInfoForPort(19001, 18001);
            record->connectionInfoForPort(30830);
            record->connectionInfoForPort(30831);
            if (callForward) {
                record->bidirectionalUdpListeningInfoForPort(13700, 13600);
                record->listeningInfoForPort(13601);
                record->connectionInfoForPort(13701);
            }
        });
    }
    // This connection is the one to return to; the mode-change pop-ups show again.
    saveConnectionInfo_ = connectionInfo_.get();
    setDefaultsValue("SwitchToUSBDevice", false);
    setDefaultsValue("SHOW_CHANGE_MODE_POPUP", true);
    setDefaultsValue("SHOW_CHANGE_MODE_POPUP_KMS_MODE", true);
}

void MCCommunicator::processDisplayChanged(
    const std::shared_ptr<MCDisplayChangedNotificationMessage>& message) {
    auto display = message->display();
    if (!display) {
        return;
    }
    const QString orientation = display->orientation();
    const bool tablet = connectionInfo_->value("isTabletMode").toBool();
    bool portrait =
        (orientation == QLatin1String("V") && !tablet) || (orientation == QLatin1String("H") && tablet);
    const int width = display->deviceResolution().value("Width").toInt();
    const int height = display->deviceResolution().value("Height").toInt();
    if (width > height) {
        portrait = false;
    }
    if (services_.session) {
        services_.session->setIsVerticalDisplay(portrait);
        services_.session->setResulationWidthHeight(width, height);
    }
    if (!orientation.isEmpty() && services_.delegate) {
        services_.delegate->mainChannelDidChangeScreenOrientation(orientation == QLatin1String("V"));
    }
}

void MCCommunicator::processHotspotStatus(const std::shared_ptr<MCInstanceHotspotStatus>& status) {
    if (status->simStatus() == 0) {
        connectionInfo_->setValue("simState", 0);
    } else if (status->simStatus() == 1) {
        connectionInfo_->setValue("simState", 1);
        if ((status->hotspotStatus() == 0 || status->hotspotStatus() == 1) && services_.mainController) {
            services_.mainController->setDeviceHotspotStatus(status->hotspotStatus() == 1);
        }
    }
    if (services_.mainController && services_.mainController->isHotspotWorking()) {
        services_.mainController->setIsHotspotWorking(false);
    }
}

// ---- media share ----

std::optional<std::pair<QString, double>> MCCommunicator::parseMediaShare(const QString& param) {
    const qsizetype http = param.indexOf(QLatin1String("http://"));
    if (http < 0) {
        return std::nullopt;
    }
    const QString rest = param.mid(http + 7);
    const qsizetype question = rest.indexOf('?');
    if (question < 0) {
        return std::nullopt;
    }
    const QString address = QStringLiteral("http://") + rest.left(question);
    const QStringList items = rest.mid(question + 1).split('&');
    if (items.size() < 4) {
        return std::nullopt;
    }
    const QStringList pair = items[3].split('=');
    if (pair.size() < 2 || pair[1].size() < 3) {
        return std::nullopt;
    }
    const QString v = pair[1];
    bool ok = false;
    const double position = (v.left(v.size() - 3) + '.' + v.right(3)).toDouble(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return std::make_pair(address, position);
}

void MCCommunicator::playDashboardVideoShare(const std::shared_ptr<MCVideoDashboardShareMessage>& message) {
    VYN_LOG("Enter (+)");
    const auto share = parseMediaShare(message->originalDictionary().value("PARAM").toString());
    if (!share) {
        VYN_LOG("Media share without a playable address");
        return;
    }
    const double position = share->second;
    withPhoneAddress(share->first, [this, position](const std::optional<QUrl>& url) {
        if (!url) {
            return;
        }
        const QString address = url->toString();
        VYN_LOG("playDashboardVideoShare: %s at %.3f", qPrintable(address), position);
        mediaShareCall_.schedule(config_.mediaShareDelayMs / 1000.0, [this, address, position] {
            VYN_LOG("Enter (+)");
            if (services_.mainController) {
                services_.mainController->didUseFunctionWithType(QStringLiteral("MediaShare"));
                services_.mainController->playMedia(address, position);
            }
            VYN_LOG("End (-)");
        });
    });
    VYN_LOG("End (-)");
}
