// The phone's app list and icons: the list text and one blob of concatenated icons fetched over
// HTTP from the phone, an app added or removed as the phone reports it, and the app that opened.
// Every address comes from the phone: only its own server is asked, and only so much is read.
#include "mainchannel/MCCommunicator.h"

#include <QUrl>

#include "foundation/PhoneUrl.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/MCPhoneEventMessages.h"
#include "mainchannel/MCPhoneFetcher.h"

void MCCommunicator::processListApp(const std::shared_ptr<MCListAppNotificationMessage>& message) {
    if (services_.mainWindow && !services_.mainWindow->connectComplete()) {
        services_.mainWindow->setConnectComplete(true);
    }
    switch (message->typeMsg()) {
        case 21:
            processOpeningApp(message->notiInfo());
            break;
        case 14: {
            if (!services_.mainWindow || !services_.mainWindow->isLoadedIcon()) {
                VYN_LOG("Icon not downloaded yet, dont do anything");
                break;
            }
            VYN_LOG("kMes = %s", qPrintable(message->description()));
            QVariantMap entry{{"TYPE", QString::number(message->typeMsg())},
                              {"name", message->appName()},
                              {"PACKAGENAME", message->packageName()},
                              {"IDENTIFIER", message->activityName()},
                              {"ICONSIZE", 0},
                              {"tag", 2}};
            // The icon is fetched first; the entry joins the lists with it (or without it when the load
            // fails or the address is refused).
            auto addEntry = [this](QVariantMap entry, const std::optional<QByteArray>& icon) {
                if (icon) {
                    entry.insert("icon", *icon);
                }
                listAppInfo_.append(entry);
                if (services_.mainWindow) {
                    services_.mainWindow->addFavoriteAppEntry(entry);
                }
            };
            withPhoneAddress(message->iconApp(), [this, addEntry, entry](const std::optional<QUrl>& iconUrl) {
                if (!iconUrl) {
                    addEntry(entry, std::nullopt);
                    return;
                }
                fetcher().fetch(*iconUrl, config_.appIconMaxBytes, this,
                                [addEntry, entry](std::optional<QByteArray> icon) { addEntry(entry, icon); });
            });
            break;
        }
        case 13: {
            VYN_LOG("Will remove app from list App Info");
            if (!services_.mainWindow || !services_.mainWindow->isLoadedIcon()) {
                break;
            }
            for (qsizetype i = 0; i < listAppInfo_.size(); ++i) {
                if (listAppInfo_[i].value("PACKAGENAME").toString() == message->packageName()) {
                    services_.mainWindow->removeAppEntry(message->packageName());
                    listAppInfo_.removeAt(i);
                    services_.mainWindow->storeUserCustomize();
                    break;
                }
            }
            break;
        }
        case 12: {
            // The icons' address is known before the list arrives: the list's end fetches them.
            withPhoneAddress(
                message->iconApp(), [this, infoApp = message->infoApp()](const std::optional<QUrl>& icons) {
                    iconURL_ = icons ? icons->toString() : QString();
                    withPhoneAddress(infoApp, [this](const std::optional<QUrl>& list) {
                        if (!list) {
                            processInfoData(QString());
                            return;
                        }
                        fetcher().fetch(*list, config_.appListMaxBytes, this,
                                        [this](std::optional<QByteArray> text) {
                                            processInfoData(text ? QString::fromUtf8(*text) : QString());
                                            downloadAppIcons();
                                        });
                    });
                });
            break;
        }
        default:
            break;
    }
}

MCPhoneFetcher& MCCommunicator::fetcher() {
    if (services_.fetcher) {
        return *services_.fetcher;
    }
    if (!builtInFetcher_) {
        builtInFetcher_ = std::make_unique<MCHttpPhoneFetcher>(this);
    }
    return *builtInFetcher_;
}

void MCCommunicator::withPhoneAddress(const QString& text, PhoneUrlWaiter::Done then) {
    const QString host = phoneHost();
    // Anything but Wi-Fi names the phone "127.0.0.1": a port there is the forward of the phone's
    // port, never a service of this computer at the same number.
    const bool forwarded = connectionInfo_->connectionType() != LoomWireConnectionTypeWifi;
    phoneUrls_->resolve(
        QUrl(QString(text).replace("ipaddr", host)), host, forwarded,
        [record = connectionInfo_](int port) { return record->connectionInfoForPort(port); },
        connectionInfo_->forwardsWaitForDaemon(),
        [then = std::move(then)](const std::optional<QUrl>& url) {
            if (!url) {
                VYN_LOG("Address from the phone refused: not the phone's own server");
            }
            then(url);
        });
}

void MCCommunicator::processInfoData(const QString& text) {
    listAppInfo_.clear();
    iconsSize_ = 0;
    const QStringList lines = text.split('\n');
    if (lines.size() == 1) {
        return;
    }
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QStringList fields = lines[i].split(MCFieldSeparator);
        if (fields.size() < 5) {
            continue;
        }
        listAppInfo_.append(QVariantMap{{"TYPE", fields[0]},
                                        {"name", fields[1]},
                                        {"PACKAGENAME", fields[2]},
                                        {"IDENTIFIER", fields[3]},
                                        {"ICONSIZE", fields[4]},
                                        {"tag", 2}});
        iconsSize_ += fields[4].toULongLong();
    }
}

void MCCommunicator::downloadAppIcons() {
    if (downloadIconCount_ == 0 && !iconURL_.isEmpty()) {
        loadIcons();
    }
}

void MCCommunicator::loadIcons() {
    ++downloadIconCount_;
    responseData_.clear();
    fetcher().fetch(QUrl(iconURL_), config_.iconDataMaxBytes, this, [this](std::optional<QByteArray> data) {
        if (!data) {
            downloadIconCount_ = 0;
            responseData_.clear();
            return;
        }
        responseData_ = *data;
        if (quint64(responseData_.size()) < iconsSize_ && downloadIconCount_ < 3) {
            VYN_LOG("Icon load %d: %lld of %llu bytes", downloadIconCount_,
                    static_cast<long long>(responseData_.size()),
                    static_cast<unsigned long long>(iconsSize_));
            loadIcons();
        } else if (!listAppInfo_.isEmpty()) {
            if (downloadIconCount_ < 3) {
                processAppIconData(responseData_);
            } else {
                VYN_LOG("Icon download failed after %d loads", downloadIconCount_);
                downloadIconCount_ = 0;
            }
        }
    });
}

void MCCommunicator::processAppIconData(const QByteArray& data) {
    qsizetype offset = 0;
    for (qsizetype i = 0; i < listAppInfo_.size(); ++i) {
        const qsizetype size = listAppInfo_[i].value("ICONSIZE").toLongLong();
        // Sizes come from the phone's list: compare against what is left, so a huge size cannot
        // overflow the sum and pass the check.
        if (size < 0 || size > data.size() - offset) {
            VYN_LOG("Icon %lld beyond the data: %lld bytes left, %lld announced", static_cast<long long>(i),
                    static_cast<long long>(data.size() - offset), static_cast<long long>(size));
            return;
        }
        // The encoded image; the window decodes it when it shows it.
        listAppInfo_[i].insert("icon", data.mid(offset, size));
        offset += size;
    }
    if (services_.delegate) {
        services_.delegate->setIsDownloadedFavApps(true);
    }
    VYN_LOG("PARSE SUCCESSFULL !!!!!!!!!!!");
    emit notificationPosted(QStringLiteral("DOWNLOADED_ICON"), {});
}

void MCCommunicator::processOpeningApp(const QString& text) {
    const QStringList fields = text.split(MCFieldSeparator);
    if (fields.size() < 3 || !services_.mainWindow) {
        return;
    }
    const QVariantMap app{{"PACKAGENAME", fields[1]}, {"ACTIVITYNAME", fields[2]}, {"TYPE", fields[0]}};
    services_.mainWindow->checkAppIsOnListAll(app);
    services_.mainWindow->checkThisOpeningAppIsOnDashBoard(app);
    services_.mainWindow->checkNumberAppOnDashBoard();
}
