// What the main channel's fuzz targets share: an application object, a connection record, and
// services that take every call with their empty defaults (no network, no windows). Addresses
// taken from the input reach the fetcher below, which opens nothing.
#pragma once

#include <QCoreApplication>
#include <cstdlib>
#include <memory>

#include "mainchannel/CryptoppUtil.h"
#include "mainchannel/MCCommunicator.h"
#include "mainchannel/MCPhoneFetcher.h"
#include "mainchannel/MCServices.h"

struct FuzzRecord : MCConnectionRecord {
    QVariantMap values{{"peerIpAddress", "127.0.0.1"}, {"isVideo", 1}};
    LoomWireConnectionType connectionType() const override { return LoomWireConnectionTypeWifi; }
    QVariant value(const QString& field) const override { return values.value(field); }
    void setValue(const QString& field, const QVariant& value) override { values.insert(field, value); }
    // Forwarding answers point nowhere: the targets never connect.
    ServiceInfo connectionInfoForPort(int) override { return {"127.0.0.1", 0}; }
    ServiceInfo listeningInfoForPort(int) override { return {"127.0.0.1", 0}; }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int, int) override { return {"127.0.0.1", 0}; }
};

// Stands in for the phone's HTTP server: nothing is fetched. The record names the phone
// 127.0.0.1, so an address that passed the channel's check and names another host is a finding.
struct FuzzFetcher : MCPhoneFetcher {
    void fetch(const QUrl& url, qint64, QObject*, Done) override {
        if (url.host() != QStringLiteral("127.0.0.1")) {
            std::abort();
        }
    }
};

struct FuzzServices {
    MCCommunicatorDelegate delegate;
    MCMainControllerServices mainController;
    MCConnectivityServices connectivity;
    MCSessionServices session;
    MCTransferServices transfer;
    MCPhoneEventServices phoneEvents;
    MCMainWindowServices mainWindow;  // icons never loaded: no icon is fetched over the network
    FuzzFetcher fetcher;

    MCServices services() {
        MCServices s;
        s.delegate = &delegate;
        s.mainController = &mainController;
        s.connectivity = &connectivity;
        s.session = &session;
        s.transfer = &transfer;
        s.phoneEvents = &phoneEvents;
        s.mainWindow = &mainWindow;
        s.fetcher = &fetcher;
        return s;
    }
};

inline void ensureFuzzApp() {
    static int argc = 1;
    static char name[] = "tv_mainchannel_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    (void)app;
}

// The Mac side's pairing keys, made once from a fixed private key so that runs repeat.
inline CryptoppUtil& fuzzCrypto() {
    static CryptoppUtil* crypto = [] {
        auto* c = new CryptoppUtil;
        c->initValueMyDomain();
        QByteArray priv(CryptoppUtil::kPrivateKeyLength, '\x5a');
        priv[0] = 0;
        c->generatePublicKeyFromPrivateKey(priv);
        return c;
    }();
    return *crypto;
}
