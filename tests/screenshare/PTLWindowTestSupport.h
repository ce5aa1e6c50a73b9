// Shared pieces of the phone-screen window tests: a recording fake of the window's services
// and a recorder of notifications on the default centre.
#pragma once

#include <QStringList>
#include <QVariantMap>
#include <any>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "screenshare/PTLWindowHost.h"
#include "support/TestSupport.h"

namespace ptltest {

struct Note {
    QString name;
    QVariantMap info;
    std::any object;
    double x() const { return info.value(QStringLiteral("TLPTLMouseXRatioKey")).toDouble(); }
    double y() const { return info.value(QStringLiteral("TLPTLMouseYRatioKey")).toDouble(); }
};

class NoteRecorder {
public:
    explicit NoteRecorder(const QStringList& names) {
        for (const QString& name : names) {
            set_.add(name, [this](const Notification& n) {
                notes.push_back({n.name, n.userInfo, n.object});
            });
        }
    }
    QStringList names() const {
        QStringList out;
        for (const auto& n : notes) {
            out << n.name;
        }
        return out;
    }
    int count(const QString& name) const {
        int c = 0;
        for (const auto& n : notes) {
            c += n.name == name;
        }
        return c;
    }
    const Note* last(const QString& name) const {
        for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
            if (it->name == name) {
                return &*it;
            }
        }
        return nullptr;
    }
    std::vector<Note> notes;

private:
    NotificationObserverSet set_;
};

class RecordingServices : public PTLWindowHost {
public:
    std::optional<PTLConnectionInfo> info;
    QStringList calls;
    int mainStateValue = 0;
    bool dragging = false;
    bool fullHidden = false;
    bool showTipGuard = false;
    bool offHook = false;
    bool enteringFullScreen = false;
    std::optional<QString> platformVersion = QStringLiteral("12");
    QList<QPair<int, int>> shortcuts;
    int inhibits = 0;  // display-sleep assertions held

    std::optional<PTLConnectionInfo> mConnectionInfo() override { return info; }
    void setMainState(int s) override {
        mainStateValue = s;
        calls << QStringLiteral("setMainState:%1").arg(s);
    }
    int mainState() override { return mainStateValue; }
    void changeTrayIconNormal() override { calls << QStringLiteral("changeTrayIconNormal"); }
    void setStartCloseTime(double t) override {
        closeTime = t;
        calls << QStringLiteral("setStartCloseTime");
    }
    double closeTime = -1;
    void setIsVynShowing(bool on) override { calls << QStringLiteral("setIsVynShowing:%1").arg(on); }
    void enableScreenSaver() override {
        inhibits = 0;
        calls << QStringLiteral("enableScreenSaver");
    }
    void disableScreenSaver() override {
        inhibits = 1;
        calls << QStringLiteral("disableScreenSaver");
    }
    void setIsMinimized(bool on) override {
        minimized = on;
        calls << QStringLiteral("setIsMinimized:%1").arg(on);
    }
    bool isMinimized() override { return minimized; }
    void setIsEnteringFullScreen(bool on) override { enteringFullScreen = on; }
    bool isEnteringFullScreen() override { return enteringFullScreen; }
    void setBufferStatus(bool on) override { calls << QStringLiteral("setBufferStatus:%1").arg(on); }
    void setInfoStatus(bool on) override { calls << QStringLiteral("setInfoStatus:%1").arg(on); }
    bool checkVXHExecutionCount() override { return true; }
    std::optional<QString> devicePlatformVersion() override { return platformVersion; }
    void setSupportCallWithPresentationMode(bool on) override {
        calls << QStringLiteral("setSupportCallWithPresentationMode:%1").arg(on);
    }
    bool isOffHooked() override { return offHook; }
    bool dragDropIsDragging() override { return dragging; }
    bool fullScreenHidesControls() override { return fullHidden; }
    void fullScreenShowControls() override { calls << QStringLiteral("fullScreenShowControls"); }
    bool isRegisteredShortCut(int key, int modifiers) override {
        return shortcuts.contains({key, modifiers});
    }
    void showBarMenuOpenItem() override { calls << QStringLiteral("showBarMenuOpenItem"); }
    void switchMode() override { calls << QStringLiteral("switchMode"); }
    void quickInputClearText() override { calls << QStringLiteral("quickInputClearText"); }
    void shouldDisableRotateMenuItem(bool on) override {
        calls << QStringLiteral("disableRotateItem:%1").arg(on);
    }
    void idcFileShareFinishMessageWithInfo(const QString& info) override {
        calls << QStringLiteral("idcFileShareFinish:%1").arg(info);
    }
    void setIsTransferor(bool on) override { calls << QStringLiteral("setIsTransferor:%1").arg(on); }
    bool minimized = false;
};

}  // namespace ptltest
