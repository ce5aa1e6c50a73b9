// What the keyboard/mouse channel's tests put around a communicator: a delegate that records what
// the phone sent, and an owner that records the communicator's start and stop.
#pragma once

#include <QList>
#include <QPair>
#include <QStringList>

#include "foundation/MTOperator.h"
#include "kms/KMSCommunicator.h"

namespace kmstest {

class RecordingDelegate : public KMSCommunicatorDelegate {
public:
    bool answersDisplayResolution() const override { return true; }
    void kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(KMSCommunicator*, int w, int h) override {
        resolutions.append({w, h});
    }
    void kmsCommunicatorDidReceiveClipboardText(KMSCommunicator*, const QString& t) override {
        clipboard.append(t);
    }
    void kmsCommunicatorDidReceiveMouseSpeedChangedNotification(KMSCommunicator*,
                                                                const QVariant& v) override {
        speeds.append(v.toInt());
    }
    QList<QPair<int, int>> resolutions;
    QStringList clipboard;
    QList<int> speeds;
};

// The communicator's owner, as the KMS controller is.
class RecordingOwner : public MTOperatorParent {
public:
    void childOperatorDidStart(MTOperator*) override { started = true; }
    void childOperatorDidStopWithError(MTOperator*, const OptionalError& e) override {
        stopped = true;
        error = e;
    }
    bool started = false;
    bool stopped = false;
    OptionalError error;
};

}  // namespace kmstest
