// The desktop side of the pairing scenario, by hand: connects MCCommunicator to a
// phone on 127.0.0.1 (for example `phonesim mainchannel --port 15000 --show`),
// shows the pass-key window on the console, answers it as told, and prints what
// the channel does until it has started (exit 0) or stopped (exit 1).
//
//   mc_pairing_demo [--port N] [--cancel] [--usb] [--seconds S]
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "foundation/MTOperator.h"
#include "mainchannel/MCCommunicator.h"
#include "mainchannel/MCConnectionMessages.h"

namespace {

struct Record : MCConnectionRecord {
    LoomWireConnectionType type = LoomWireConnectionTypeWifi;
    int port = 15000;
    QVariantMap values{{"peerIpAddress", "127.0.0.1"}};
    LoomWireConnectionType connectionType() const override { return type; }
    QVariant value(const QString& f) const override { return values.value(f); }
    void setValue(const QString& f, const QVariant& v) override { values.insert(f, v); }
    ServiceInfo connectionInfoForPort(int p) override {
        std::printf("forward tcp %d\n", p);
        return {"127.0.0.1", p == 15000 ? port : p};
    }
    ServiceInfo listeningInfoForPort(int p) override {
        std::printf("forward listen %d\n", p);
        return {"127.0.0.1", p};
    }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int p, int c) override {
        std::printf("forward udp %d/%d\n", p, c);
        return {"127.0.0.1", p};
    }
};

// The pass-key window, on the console: it shows what the window would show.
struct Window : MCMainWindowServices {
    std::function<void()> answer;
    void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& key, const QString& name) override {
        std::printf("WINDOW pass key %s for \"%s\"\n", qPrintable(key), qPrintable(name));
        std::fflush(stdout);
        QTimer::singleShot(0, answer);
    }
};

struct Parent : MTOperatorParent {
    int code = -1;
    void childOperatorDidStart(MTOperator*) override {
        std::printf("STARTED\n");
        code = 0;
        QCoreApplication::quit();
    }
    void childOperatorDidStopWithError(MTOperator*, const OptionalError& e) override {
        std::printf("STOPPED %s %d\n", e ? qPrintable(e->domain) : "normally", e ? e->code : 0);
        if (code < 0) {
            code = 1;  // stopped before it started
        }
        QCoreApplication::quit();
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto record = std::make_shared<Record>();
    bool cancel = false;
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
            record->port = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--cancel")) {
            cancel = true;
        } else if (!std::strcmp(argv[i], "--usb")) {
            record->type = LoomWireConnectionTypeUSB;
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: mc_pairing_demo [--port N] [--cancel] [--usb] [--seconds S]\n");
            return 2;
        }
    }
    Window window;
    Parent parent;
    MCServices services;
    services.mainWindow = &window;
    auto channel = MTOperator::create<MCCommunicator>(record, services);
    window.answer = [&] {
        std::printf("WINDOW answered %s\n", cancel ? "Cancel" : "OK");
        channel->popUpDidClosedWithSenderTag(cancel ? 2 : 1);
    };
    channel->setParentOperator(&parent);
    channel->start();
    QTimer::singleShot(seconds * 1000, &app, [] {
        std::printf("TIMEOUT\n");
        QCoreApplication::exit(1);
    });
    app.exec();
    channel.reset();
    return parent.code == 0 ? 0 : 1;
}
