// What the phone-events tests share: the widgets application, a scratch settings file, a timer
// that moves only when told, and recording fakes of the module's services.
#pragma once

#include <QTemporaryDir>
#include <map>
#include <memory>

#include "foundation/Settings.h"
#include "phoneevents/PhoneEventsServices.h"
#include "phoneevents/TLNotification.h"
#include "support/TestSupport.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

// A user-defaults file in a folder of its own, gone with the test.
struct ScratchSettings {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings = std::make_unique<Settings>(dir.filePath("TorvaneVyn.conf"));
    // The same file read afresh, as the next run would.
    std::unique_ptr<Settings> reopen() const {
        return std::make_unique<Settings>(dir.filePath("TorvaneVyn.conf"));
    }
};

// Timers fire, in due order, inside advance().
class SteppedTimer : public PhoneEventsTimer {
public:
    Id after(double seconds, std::function<void()> fn) override {
        const Id id = next_++;
        timers_[id] = {now_ + seconds, std::move(fn)};
        return id;
    }
    void cancel(Id id) override { timers_.erase(id); }
    void advance(double seconds) {
        const double end = now_ + seconds;
        for (;;) {
            auto due = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                if (it->second.due <= end + 1e-9 &&
                    (due == timers_.end() || it->second.due < due->second.due)) {
                    due = it;
                }
            }
            if (due == timers_.end()) {
                break;
            }
            now_ = due->second.due;
            auto fn = std::move(due->second.fn);
            timers_.erase(due);
            fn();
        }
        now_ = end;
    }
    size_t pending() const { return timers_.size(); }

private:
    struct Entry {
        double due;
        std::function<void()> fn;
    };
    std::map<Id, Entry> timers_;
    double now_ = 0;
    Id next_ = 1;
};

struct RecordingMainController : PhoneEventsMainController {
    QString serial = QStringLiteral("R3CN0001");
    int state = 3;
    bool supportCall = true;
    QStringList launchRequests;
    QList<std::pair<QString, int>> replies;
    QList<QVariantMap> blockedEntries;
    QStringList dials;
    QList<std::pair<QString, QString>> messages;
    int launches = 0;
    QString serialNumber() const override { return serial; }
    int mainState() const override { return state; }
    void launchAppWithNotify(const TLNotification&) override { ++launches; }
    void launchAppRequestWithMessage(const QString& info) override { launchRequests << info; }
    void sendReplyMessage(const QString& text, int index) override { replies.append({text, index}); }
    void addBlockApp(const QVariantMap& entry) override { blockedEntries.append(entry); }
    bool isSupportCall() const override { return supportCall; }
    void sendDialCallMessageWithPhoneNumber(const QString& n) override { dials << n; }
    void sendMessageWithPhoneNumber(const QString& n, const QString& t) override { messages.append({n, t}); }
};

struct RecordingWindows : PhoneEventsWindows {
    int trayMessage = 0;
    int trayNormal = 0;
    bool incomingCall = false;
    bool indicatorVisible = false;
    int indicatorHidden = 0;
    int indicatorRestored = 0;
    QList<QVariantMap> runs;
    QStringList openedPaths;
    void changeTrayIconMessage() override { ++trayMessage; }
    void changeTrayIconNormal() override { ++trayNormal; }
    void runSelectedAppWithPackage(const QVariantMap& m) override { runs.append(m); }
    bool isIncomingCallShowing() const override { return incomingCall; }
    bool isIndicatorVisible() const override { return indicatorVisible; }
    void hideIndicatorForBubble() override { ++indicatorHidden; }
    void restoreIndicatorAfterBubble() override { ++indicatorRestored; }
    void openPath(const QString& p) override { openedPaths << p; }
};

// A record's fields joined as the phone joins them.
inline QString joined(const QStringList& fields) {
    return fields.join(QStringLiteral("/&%"));
}
